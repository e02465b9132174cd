#include "programs/tavkey/entry_screens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "console/printer/printer.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/golden_screen.h"
#include "console/testing/print_case.h"
#include "console/testing/recording_printer.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

using testing::TempDir;

constexpr Key kEnter = CharKey('\r');
constexpr Key kEsc = CharKey(0x1B);
constexpr Key kBackspace = CharKey(8);

using testing::RecordingTerminal;

constexpr auto Row = testing::TrimmedScreenRow;

class EntryScreens : public ::testing::Test,
                     public testing::BasicConsoleFixture<RecordingTerminal> {
 protected:
  void Type(const std::string& text) { term.Type(text); }
  void Press(Key k) { term.Press(k); }
  void Run() {
    RunEntrySession(dir.path());
    EXPECT_TRUE(term.keys.empty()) << term.keys.size() << " keys left over";
  }

  TempDir dir;
  RecordingTerminal& term = terminal;
};

TEST_F(EntryScreens, ChoicesAndAWrongKey) {
  Type("x");
  Type(" ");
  Type("d");
  Run();
  ASSERT_GE(term.waits.size(), 3u);
  const Screen& menu = term.waits[0];
  EXPECT_EQ(Row(menu, 1), "Enter a choice - the choices are:");
  EXPECT_EQ(Row(menu, 4), "     A. Add a name");
  EXPECT_EQ(Row(menu, 5), "     B. Change or remove a name");
  EXPECT_EQ(Row(menu, 6), "     C. Print an envelope for a name");
  EXPECT_EQ(Row(menu, 7), "     D. Return to the menu");
  EXPECT_EQ(Row(menu, 11), " Enter a letter A-D -->");
  EXPECT_EQ(menu.At(11, 2).attr, 0x0C);
  const Screen& wrong = term.waits[1];
  EXPECT_EQ(Row(wrong, 11), " Enter a letter A-D --> X");
  EXPECT_EQ(wrong.At(11, 25).attr, 0x0E);
  EXPECT_EQ(Row(wrong, 13), "IMPROPER CHOICE - TRY AGAIN!");
  EXPECT_EQ(Row(wrong, 14), "     press any key to continue...");
  EXPECT_EQ(Row(term.waits[2], 13), "");  // the choices again
}

TEST_F(EntryScreens, AddsANameExactlyAsTyped) {
  Type("a");
  Type("Smith, J.\r");
  Type(" 12 Main St\r");
  Type("5\" disk\r");
  Press(kEnter);
  Type("IL\r");
  Type("s");
  Type("y");  // names.dat is created after asking
  Type(" ");
  Type("d");
  Run();
  EXPECT_EQ(dir.Read("names.dat"), "\"Smith, J.\",\" 12 Main St\",5\" disk,,IL\r\n");
  // While Address #1 is typed, its row is the highlighted one.
  const Screen* editing = term.Showing(15, "Enter Address #1:");
  ASSERT_NE(editing, nullptr);
  EXPECT_EQ(Row(*editing, 8), "    Name:               Smith, J.");
  EXPECT_EQ(editing->At(8, 5).attr, 0x0F);
  EXPECT_EQ(editing->At(9, 5).attr, 0x74);
  EXPECT_EQ(editing->At(9, 24).attr, 0x74);
  const Screen* card = term.Showing(17, "Enter <S>, <E>, <P>, or <L>");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(testing::MatchesGoldenScreen(
      *card, "tavkey_card.screen",
      "TAVKEY's card of a name typed in, \"Smith, J.\", \" 12 Main St\", \"5\" disk\", \"\", "
      "\"IL\",\nas "
      "it asks what to do with it; the unit and the end-to-end tests read it."));
  EXPECT_EQ(Row(*card, 9), "    Address #1:          12 Main St");
  EXPECT_EQ(Row(*card, 10), "    Address #2:         5\" disk");
  EXPECT_EQ(Row(*card, 12), "    Address #4:         IL");
  ASSERT_NE(term.Showing(19, "Create it (Y/N)?"), nullptr);
  ASSERT_NE(term.Showing(20, "The name has been added to names.dat"), nullptr);
}

TEST_F(EntryScreens, RefusesAFieldThatCannotBeStored) {
  Type("a");
  Type("x\r");
  Type("a\"b,c\r");
  for (int i = 0; i < 5; ++i) Press(kBackspace);
  Type("ok\r");
  Type("\r\r\r");
  Type("s");
  Type("y");
  Type(" ");
  Type("d");
  Run();
  const Screen* refused = term.Showing(22, "cannot hold");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(Row(*refused, 22), "       Address #1 cannot hold a double quote and a comma together");
  EXPECT_EQ(refused->At(22, 5).attr, 0x4F);
  EXPECT_EQ(Row(*refused, 15), "    Enter Address #1: a\"b,c");  // ready to be mended
  EXPECT_EQ(dir.Read("names.dat"), "x,ok,,,\r\n");
}

TEST_F(EntryScreens, EscapeOnAnEmptyPromptLeavesWithoutSaving) {
  Type("a");
  Type("Someone\r");
  Press(kEsc);
  Type("a");
  Press(kEsc);
  Type("d");
  Run();
  EXPECT_FALSE(dir.Exists("names.dat"));
}

const std::string kFile =
    "\"Ann  \" ,  1 Elm St ,,,x\r\nBob,2 Oak Ave,Box 7,Dayton,OH\r\nCarol,\"3 Pine, Apt 2\",,,\r\n";

TEST_F(EntryScreens, ChangesAMatchWithItsOldValuesReadyToEdit) {
  dir.Write("names.dat", kFile);
  Type("b");
  Type("BO\r");
  Type("c");
  Type(" Jr\r");
  Type("\r\r\r\r");
  Type("s");
  Type(" ");
  Type("n");  // END OF DATA: no other search
  Type("d");
  Run();
  const Screen* card = term.Showing(17, "Enter <C>, <R>, <N>, or <L>");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(Row(*card, 5), "    Line 2 of names.dat:");
  EXPECT_EQ(Row(*card, 8), "    Name:               Bob");
  EXPECT_EQ(card->At(8, 5).attr, 0x74);
  const Screen* old_value = term.Showing(15, "Enter Address #3: ");
  ASSERT_NE(old_value, nullptr);
  EXPECT_EQ(Row(*old_value, 15), "    Enter Address #3: Dayton");
  EXPECT_EQ(dir.Read("names.dat"),
            "\"Ann  \" ,  1 Elm St ,,,x\r\nBob Jr,2 Oak Ave,Box 7,Dayton,OH\r\n"
            "Carol,\"3 Pine, Apt 2\",,,\r\n");
  EXPECT_EQ(dir.Read("names.bak"), kFile);
  ASSERT_NE(term.Showing(23, "END OF DATA"), nullptr);
}

TEST_F(EntryScreens, BlanksAroundTheSearchTextAreDropped) {
  dir.Write("names.dat", kFile);
  Type("b");
  Type("  bo \r");
  Type("l");  // Bob: leave
  Type("d");
  Run();
  const Screen* card = term.Showing(17, "Enter <C>, <R>, <N>, or <L>");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(Row(*card, 8), "    Name:               Bob");
}

TEST_F(EntryScreens, RemovesAMatchAfterAsking) {
  dir.Write("names.dat", kFile);
  Type("b");
  Press(kEnter);  // every name
  Type("n");      // Ann
  Type("r");      // Bob
  Type("q");      // not an answer
  Type("y");
  Type(" ");
  Type("l");  // Carol: leave
  Type("d");
  Run();
  const Screen* asked = term.Showing(19, "Remove this name from names.dat (Y/N)?");
  ASSERT_NE(asked, nullptr);
  ASSERT_NE(term.Showing(22, "IMPROPER CHOICE - PRESS Y OR N"), nullptr);
  // Once answered, the complaint does not stand beside the outcome.
  const Screen* removed = term.Showing(20, "The name has been removed from names.dat");
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(Row(*removed, 22), "");
  ASSERT_NE(term.Showing(5, "Line 2 of names.dat:"), nullptr);
  EXPECT_EQ(dir.Read("names.dat"), "\"Ann  \" ,  1 Elm St ,,,x\r\nCarol,\"3 Pine, Apt 2\",,,\r\n");
  EXPECT_EQ(dir.Read("names.bak"), kFile);
}

// Mends the fault of a save the first time a key is waited for under its notice, so that the
// record kept on the card can be saved again.
class MendingTerminal : public RecordingTerminal {
 public:
  Key WaitKey() override {
    if (mend && Row(TheConsole().screen, 22).find("Cannot save") != std::string::npos) {
      std::exchange(mend, {})();
    }
    return RecordingTerminal::WaitKey();
  }
  std::function<void()> mend;
};

struct SaveFaultCase {
  const char* name;
  std::function<void(const TempDir&)> fault, mend;
  const char* keys;  // up to the failed save, then the same save again and the way out
  const char* card;  // row 8 of the card the notice stands on
  const char* notice;
  std::string after;  // names.dat once saved again
};

using testing::PrintTo;

class SaveFaults : public ::testing::TestWithParam<SaveFaultCase>,
                   public testing::BasicConsoleFixture<MendingTerminal> {
 protected:
  TempDir dir;
};

// A save that fails shows the fault on the card, which keeps the record, and the program goes
// on: once the fault is mended the same record is saved.
TEST_P(SaveFaults, AreANoticeOnTheCardThatKeepsTheRecord) {
  const SaveFaultCase& c = GetParam();
  dir.Write("names.dat", kFile);
  c.fault(dir);
  terminal.mend = [&] { c.mend(dir); };
  terminal.Type(c.keys);
  RunEntrySession(dir.path());
  EXPECT_TRUE(terminal.keys.empty());
  const Screen* failed = terminal.Showing(22, "Cannot save");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(Row(*failed, 22), std::string("       ") + c.notice);
  EXPECT_EQ(failed->At(22, 5).attr, 0x4F);
  EXPECT_EQ(Row(*failed, 8), c.card);
  EXPECT_EQ(terminal.mend, nullptr);
  EXPECT_EQ(dir.Read("names.dat"), c.after);
  EXPECT_FALSE(dir.Exists("names.new"));
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SaveFaults,
    ::testing::Values(
        SaveFaultCase{"read_only_names_file_on_add",
                      [](const TempDir& d) { chmod(d.File("names.dat").c_str(), 0444); },
                      [](const TempDir& d) { chmod(d.File("names.dat").c_str(), 0644); },
                      "aEve\r\r\r\r\rss d", "    Name:               Eve",
                      "Cannot save: Path/File access error - names.dat", kFile + "Eve,,,,\r\n"},
        SaveFaultCase{"new_file_a_folder_on_change",
                      [](const TempDir& d) {
                        std::filesystem::create_directories(d.File("names.new/inside"));
                      },
                      [](const TempDir& d) { std::filesystem::remove_all(d.File("names.new")); },
                      "bbo\rc Jr\r\r\r\r\rss nd", "    Name:               Bob Jr",
                      "Cannot save: Path/File access error - names.new",
                      "\"Ann  \" ,  1 Elm St ,,,x\r\nBob Jr,2 Oak Ave,Box 7,Dayton,OH\r\n"
                      "Carol,\"3 Pine, Apt 2\",,,\r\n"},
        SaveFaultCase{"backup_a_folder_on_removal",
                      [](const TempDir& d) {
                        std::filesystem::create_directories(d.File("names.bak/inside"));
                      },
                      [](const TempDir& d) { std::filesystem::remove_all(d.File("names.bak")); },
                      "bbo\rryry nd", "    Name:               Bob",
                      "Cannot save: Path/File access error - names.bak",
                      "\"Ann  \" ,  1 Elm St ,,,x\r\nCarol,\"3 Pine, Apt 2\",,,\r\n"}));

TEST_F(EntryScreens, OffersToConvertLineFeeds) {
  dir.Write("names.dat", "Ann,a,b,c,d\nBob,a,b,c,d\n");
  Type("y");
  Type(" ");
  Type("d");
  Run();
  ASSERT_NE(term.Showing(9, "Convert names.dat to CR LF line ends (Y/N)?"), nullptr);
  EXPECT_EQ(dir.Read("names.dat"), "Ann,a,b,c,d\r\nBob,a,b,c,d\r\n");
  EXPECT_EQ(dir.Read("names.bak"), "Ann,a,b,c,d\nBob,a,b,c,d\n");
}

TEST_F(EntryScreens, AConversionThatFailsIsANoticeAndLeavesTheFile) {
  const std::string lf = "Ann,a,b,c,d\nBob,a,b,c,d\n";
  dir.Write("names.dat", lf);
  chmod(dir.File("names.dat").c_str(), 0444);
  Type("y");
  Type(" ");  // the notice
  Type(" ");  // the file read as one line of nine fields
  Type("d");
  Run();
  const Screen* failed = term.Showing(22, "Cannot convert");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(Row(*failed, 22), "       Cannot convert: Path/File access error - names.dat");
  EXPECT_EQ(Row(*failed, 20), "    names.dat is as it was - press any key to continue...");
  EXPECT_EQ(dir.Read("names.dat"), lf);
  EXPECT_FALSE(dir.Exists("names.bak"));
}

TEST_F(EntryScreens, ShowsLinesThatAreNotFiveFieldsAndKeepsThem) {
  const std::string odd = "Ann,a,b,c,d\r\nDan,only,three\r\n\r\nBob,a,b,c,d\r\n";
  dir.Write("names.dat", odd);
  Type(" ");
  Type("a");
  Type("Eve\r\r\r\r\r");
  Type("s");
  Type(" ");
  Type("d");
  Run();
  const Screen& list = term.waits[0];
  EXPECT_EQ(Row(list, 1), "These lines of names.dat do not hold exactly five fields:");
  EXPECT_EQ(Row(list, 5), "Line 2, 3 fields: Dan,only,three");
  EXPECT_EQ(Row(list, 6), "Line 3, 1 field:");
  EXPECT_EQ(dir.Read("names.dat"), odd + "Eve,,,,\r\n");
}

// Runs in the directory env.dat is read from, with the printer recorded; both put back after.
class PrintSetting {
 public:
  explicit PrintSetting(const std::string& dir) : cwd_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~PrintSetting() {
    ClosePrinterChannel();
    std::filesystem::current_path(cwd_);
  }
  const std::string& printed() { return printer_.log().bytes; }

 private:
  testing::RecordingPrinterFixture printer_;
  std::filesystem::path cwd_;
};

TEST_F(EntryScreens, PrintsTheEnvelopeOfAMatch) {
  dir.Write("names.dat", kFile);
  dir.Write("env.dat", "\"Courier\",2,10\r\n");
  PrintSetting setting(dir.path());
  Type("c");
  Type("car\r");
  Type("p");
  Type("n");
  Type("d");
  Run();
  ClosePrinterChannel();
  EXPECT_NE(setting.printed().find("Carol"), std::string::npos);
  EXPECT_NE(setting.printed().find("3 Pine, Apt 2"), std::string::npos);
  EXPECT_EQ(dir.Read("names.dat"), kFile);
}

}  // namespace
}  // namespace tavex
