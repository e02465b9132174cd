#include "programs/tavfind/search_pass.h"

#include "console/sound/tone.h"
#include "console/testing/tone_log.h"
#include "programs/tavfind/names_file.h"
#include "search_fixture.h"

namespace tavex::testing {
namespace {

using SearchPassTest = SearchTest;

const std::string kThree = Lines({
    "John Smith,1 Main St,Springfield,IL,62701",
    "Mary Jones,2 Oak Ave,Chicago,IL,60601",
    "Ann Blacksmith,3 Elm Rd,Peoria,IL,61602",
});

constexpr const char* kQuestion = "     END OF DATA - Do you wish to try another search ... (Y/N)?";

TEST_F(SearchPassTest, MenuIsDrawnAndTheKeyEchoedUpperCased) {
  WriteNames(kThree);
  CountRecords(session);
  terminal.Type("b");
  Run([&] { SearchPass(session); });  // stops in the search prompt
  const std::vector<std::string> menu = {
      "Enter a catagory to search - the choices are:",
      "",
      "",
      "     A. Name            :",
      "     B. Address line 1  :",
      "     C. Address line 2  :",
      "     D. Address line 3  :",
      "     E. Address line 4  :",
      "     F. DISPLAY ALL NAMES IN DATABASE:",
      "",
      " Enter a letter A-F --> B",
      " Enter Address String to search for: (may be partial word)?",
  };
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(Row(r), menu[r - 1]) << "row " << r;
  EXPECT_TRUE(AttrRun(screen(), 1, 1, 80, 0x0F));
  EXPECT_TRUE(AttrRun(screen(), 9, 1, 80, 0x0F));
  EXPECT_TRUE(AttrRun(screen(), 11, 2, 23, 0x0C));
  EXPECT_TRUE(AttrRun(screen(), 11, 25, 25, 0x0E));
  EXPECT_EQ(session.menu_choice, "B");
}

TEST_F(SearchPassTest, NameSearchShowsEveryMatchOnCardAInFileOrder) {
  WriteNames(kThree);
  CountRecords(session);
  terminal.Type("a");
  terminal.Type("smith\r");
  terminal.Type("cc");
  const auto end = Run([&] { SearchPass(session); });  // stops at the end-of-data question
  EXPECT_FALSE(end);
  EXPECT_EQ(session.search_text[0], "SMITH");

  const auto cards = CardWaits();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(TrimmedScreenRow(cards[0], 8), "    Name:               John Smith");
  EXPECT_EQ(TrimmedScreenRow(cards[0], 9), "    Address #1:         1 Main St");
  EXPECT_EQ(TrimmedScreenRow(cards[1], 8), "    Name:               Ann Blacksmith");
  EXPECT_TRUE(AttrRun(cards[1], 8, 5, 38, 0x74));
  EXPECT_TRUE(AttrRun(cards[1], 8, 39, 80, 0x0F));

  // The question is written over the last card.
  EXPECT_EQ(Row(8), "    Name:               Ann Blacksmith");
  EXPECT_EQ(Row(23), kQuestion);
  EXPECT_TRUE(AttrRun(screen(), 23, 5, 64, 0x74));
  EXPECT_EQ(session.record.name, "Ann Blacksmith");
}

TEST_F(SearchPassTest, SearchWithoutMatchAsksTheQuestionOverTheMenu) {
  WriteNames(kThree);
  CountRecords(session);
  terminal.Type("b");
  terminal.Type("zzz\r");
  Run([&] { SearchPass(session); });
  EXPECT_TRUE(CardWaits().empty());
  EXPECT_EQ(Row(1), "Enter a catagory to search - the choices are:");
  EXPECT_EQ(Row(12), " Enter Address String to search for: (may be partial word)? zzz");
  EXPECT_EQ(Row(22), "");
  EXPECT_EQ(Row(23), kQuestion);
  EXPECT_EQ(terminal.bells, 1);
  EXPECT_EQ(session.record.name, "Ann Blacksmith");  // every record was read
}

TEST_F(SearchPassTest, EnterAloneMatchesEveryNonEmptyField) {
  WriteNames(Lines({"A,1,,x,y", "B,2,Town,x,y", "C,3,,x,y", "D,4,City,x,y"}));
  CountRecords(session);
  terminal.Type("c\r");
  terminal.Type("cc");
  Run([&] { SearchPass(session); });
  const auto cards = CardWaits();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(TrimmedScreenRow(cards[0], 7), "    Address #2:        Town");
  EXPECT_EQ(TrimmedScreenRow(cards[1], 7), "    Address #2:        City");
  EXPECT_EQ(Row(23), kQuestion);
}

TEST_F(SearchPassTest, WrongMenuKeyGivesTheNoticeThenTheMenuAgain) {
  const Key wrong_keys[] = {CharKey('x'), CharKey('1'), CharKey(' '), ScanKey(scan::kF1),
                            ScanKey(scan::kLeft)};
  ToneLog tones;
  ToneEngine engine(tones, tones);
  TheConsole().tones = &engine;
  WriteNames(kThree);
  CountRecords(session);
  for (const Key key : wrong_keys) {
    CloseAllFiles();  // the second pass of the last round is still open
    terminal.waits.clear();
    terminal.Press(key);
    terminal.Press(CharKey('a'));  // any key ends the notice
    Run([&] {
      SearchPass(session);
      SearchPass(session);  // opens the file again, so the first pass closed it
    });
    ASSERT_GE(terminal.waits.size(), 2u);
    const Screen& notice = terminal.waits[1];
    EXPECT_EQ(TrimmedScreenRow(notice, 13), "IMPROPER CHOICE - TRY AGAIN!");
    EXPECT_EQ(TrimmedScreenRow(notice, 14), "     press any key to continue...");
    EXPECT_TRUE(AttrRun(notice, 13, 1, 28, 0x0F));
    EXPECT_EQ(TrimmedScreenRow(notice, 23), "");
    // Back at the menu, without the end-of-data question.
    EXPECT_EQ(Row(1), "Enter a catagory to search - the choices are:");
    EXPECT_EQ(Row(13), "");
    EXPECT_EQ(Row(23), "");
  }
  engine.WaitUntilIdle();
  TheConsole().tones = nullptr;
  EXPECT_EQ(tones.Sounded(), std::vector<int>(std::size(wrong_keys), 500));
  EXPECT_EQ(terminal.bells, 0);  // a tone, not the bell
}

TEST_F(SearchPassTest, WrongAnswerToTheQuestionBeepsAndShowsTheNotice) {
  WriteNames(kThree);
  CountRecords(session);
  terminal.Type("bzzz\r");
  terminal.Type("q");
  terminal.Press(ScanKey(scan::kF1));
  Run([&] { SearchPass(session); });
  EXPECT_EQ(Row(22), "                  IMPROPER CHOICE - PRESS Y OR N");
  EXPECT_TRUE(AttrRun(screen(), 22, 16, 51, 0x4F));
  EXPECT_EQ(Row(23), kQuestion);  // not written again
  EXPECT_EQ(terminal.bells, 3);
  EXPECT_EQ(screen().Foreground(), 15);
  EXPECT_EQ(screen().Background(), 4);
}

TEST_F(SearchPassTest, YesSearchesAgainFromTheFirstRecordAndNoEnds) {
  WriteNames(kThree);
  CountRecords(session);
  terminal.Type("asmith\rccy");
  terminal.Type("asmith\rccn");
  const auto end = Run([&] {
    SearchPass(session);
    SearchPass(session);
    SearchPass(session);
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, ProgramEnd::Kind::kNormal);
  const auto cards = CardWaits();
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(TrimmedScreenRow(cards[2], 8), "    Name:               John Smith");
  EXPECT_EQ(TrimmedScreenRow(cards[3], 8), "    Name:               Ann Blacksmith");
  for (int r = 1; r <= Screen::kRows; ++r) {
    EXPECT_EQ(Row(r), "") << r;
    EXPECT_TRUE(AttrRun(screen(), r, 1, 80, 0x0F));
  }
}

TEST_F(SearchPassTest, EachCategorySearchesItsOwnFieldAndKeepsItsOwnText) {
  WriteNames(Lines({"Ann,Main,Elm,Oak,Pine", "Main,Elm,Oak,Pine,Ann"}));
  CountRecords(session);
  // The text "main" found only in the field of the chosen category: record 2 for A, 1 for B.
  terminal.Type("amain\rcy");
  terminal.Type("bmain\rcy");
  terminal.Type("eann\rcy");
  Run([&] {
    for (int i = 0; i < 3; ++i) SearchPass(session);
  });
  const auto cards = CardWaits();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(TrimmedScreenRow(cards[0], 8), "    Name:               Main");
  EXPECT_EQ(TrimmedScreenRow(cards[1], 6), "         Address #1:      Main");
  EXPECT_EQ(TrimmedScreenRow(cards[2], 9), "         Address #4:       Ann");
  EXPECT_EQ(session.search_text[0], "MAIN");
  EXPECT_EQ(session.search_text[1], "MAIN");
  EXPECT_EQ(session.search_text[4], "ANN");
  EXPECT_EQ(session.search_text[2], "");
}

TEST_F(SearchPassTest, EmptyNamesFileGoesStraightToTheQuestion) {
  WriteNames("");
  CountRecords(session);
  terminal.Type("a\r");
  Run([&] { SearchPass(session); });
  EXPECT_TRUE(CardWaits().empty());
  EXPECT_EQ(Row(23), kQuestion);
}

TEST_F(SearchPassTest, RecordsThatRunOutOfFieldsEndWithInputPastEndOfFile) {
  WriteNames(kThree + "\r\n");
  CountRecords(session);
  ASSERT_EQ(session.record_total, 4);
  terminal.Type("a\rccc");
  const auto end = Run([&] { SearchPass(session); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, ProgramEnd::Kind::kFatal);
  EXPECT_EQ(end->code, 62);
  EXPECT_EQ(CardWaits().size(), 3u);
}

TEST_F(SearchPassTest, NamesFileGoneAtThePassIsFileNotFound) {
  WriteNames(kThree);
  CountRecords(session);
  std::filesystem::remove("names.dat");
  const auto end = Run([&] { SearchPass(session); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 53);
}

TEST_F(SearchPassTest, ListingEndsWithTheQuestionOnAClearedScreen) {
  WriteNames(kThree);
  CountRecords(session);
  terminal.Type("f ");
  Run([&] { SearchPass(session); });
  ASSERT_GE(terminal.waits.size(), 2u);
  EXPECT_EQ(TrimmedScreenRow(terminal.waits[1], 3), "John Smith   Mary Jones");
  for (int r = 1; r <= Screen::kRows; ++r) {
    if (r != 23) {
      EXPECT_EQ(Row(r), "") << r;
    }
  }
  EXPECT_EQ(Row(23), kQuestion);
}

}  // namespace
}  // namespace tavex::testing
