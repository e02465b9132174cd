// TAVFIND run for real on a pseudo-terminal, on small names.dat fixtures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console/testing/test_text.h"
#include "tests/e2e/harness/golden_check.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

constexpr const char* kQuestion = " END OF DATA - Do you wish to try another search ... (Y/N)? ";
constexpr const char* kCardQuestion =
    "Do you wish to <P>rint this envelope, <C>ontinue the search?";
constexpr const char* kAddressPrompt =
    "Enter Address String to search for: (may be partial word)? ";

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The rows of the category menu, and the key echoed after the prompt.
std::map<int, std::string> Menu(const std::string& echo = "") {
  return {
      {1, "Enter a catagory to search - the choices are:"},
      {4, "     A. Name            :"},
      {5, "     B. Address line 1  :"},
      {6, "     C. Address line 2  :"},
      {7, "     D. Address line 3  :"},
      {8, "     E. Address line 4  :"},
      {9, "     F. DISPLAY ALL NAMES IN DATABASE:"},
      {11, " Enter a letter A-F -->" + (echo.empty() ? "" : " " + echo)},
  };
}

struct Span {
  int row, first, last, fg, bg;
};

class TavfindTest : public ProgramTest {
 protected:
  TavfindTest() : ProgramTest("tavfind-e2e") {}

  PtySession& Start(const std::string& program = "tavfind",
                    const std::vector<std::string>& extra_env = {}) {
    return ProgramTest::Start(Options({ProgramPath(program)}, extra_env));
  }
  // tavfind on `names`, waiting at its category menu.
  PtySession& StartAtMenu(const std::string& names) {
    WriteFile("names.dat", names);
    PtySession& s = Start();
    EXPECT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
    return s;
  }
  // Menu key, then the search text typed at the prompt of row 12.
  void Search(PtySession& s, const std::string& key, const std::string& text) {
    s.Send(key);
    ASSERT_TRUE(s.WaitForText(12, 2, key == "a" || key == "A" ? "Enter a Name" : "Enter Address"))
        << s.ScreenDump();
    s.Send(text + "\r");
  }
  bool WaitForCard(PtySession& s) { return s.WaitForText(15, 5, kCardQuestion); }
  bool WaitForQuestion(PtySession& s) { return s.WaitForText(23, 5, kQuestion); }

  // Every row as given, all others blank.
  static void ExpectRows(const PtySession& s, const std::map<int, std::string>& rows) {
    for (int r = 1; r <= 25; ++r) {
      const auto it = rows.find(r);
      std::string expected = it == rows.end() ? "" : it->second;
      expected.resize(80, ' ');
      EXPECT_EQ(s.RowText(r), expected) << "row " << r << "\n" << s.ScreenDump();
    }
  }
  static void ExpectColors(const PtySession& s, const std::vector<Span>& spans) {
    for (const Span& span : spans) {
      for (int c = span.first; c <= span.last; ++c) {
        const ScreenCell cell = s.Cell(span.row, c);
        EXPECT_EQ(cell.fg, span.fg) << "row " << span.row << " column " << c;
        EXPECT_EQ(cell.bg, span.bg) << "row " << span.row << " column " << c;
      }
    }
  }
  static int RowHolding(const PtySession& s, const std::string& text) {
    for (int r = 1; r <= 25; ++r) {
      if (s.RowText(r).find(text) != std::string::npos) return r;
    }
    return 0;
  }
  void QuitFromQuestion(PtySession& s) {
    s.Send("n");
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  // The report discards what is typed during its short pause, so the key comes after it.
  void AnswerTheReport(PtySession& s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    s.Send("x");
    EXPECT_EQ(s.WaitForExit(), 0);
  }
};

const std::string kThree = Lines({
    "John Smith,1 Main St,Springfield,IL,62701",
    "Mary Jones,2 Oak Ave,Chicago,IL,60601",
    "Ann Blacksmith,3 Elm Rd,Peoria,IL,61602",
});

TEST_F(TavfindTest, ShowsTheCategoryMenu) {
  PtySession& s = StartAtMenu(kThree);
  ASSERT_TRUE(s.WaitForStable());
  ExpectRows(s, Menu());
  ExpectColors(s, {{1, 1, 80, 15, 0}, {9, 1, 40, 15, 0}, {11, 2, 23, 12, 0}});
  EXPECT_FALSE(s.CursorVisible());
}

TEST_F(TavfindTest, NameSearchInSmallLettersShowsBothMatchesOnCardA) {
  PtySession& s = StartAtMenu(kThree);
  Search(s, "a", "smith");
  ASSERT_TRUE(WaitForCard(s)) << s.ScreenDump();
  const std::map<int, std::string> first = {
      {8, "    Name:               John Smith"},
      {9, "    Address #1:         1 Main St"},
      {10, "    Address #2:         Springfield"},
      {11, "    Address #3:         IL"},
      {12, "    Address #4:         62701"},
      {15, std::string("    ") + kCardQuestion},
      {17, "    Enter <P>, or <C>"},
  };
  ASSERT_TRUE(s.WaitForStable());
  ExpectRows(s, first);
  ExpectColors(s, {{8, 1, 4, 15, 0},
                   {8, 5, 34, 4, 7},  // red on light grey: label and field
                   {8, 35, 80, 15, 0},
                   {9, 5, 33, 15, 0},
                   {15, 5, 64, 15, 0}});

  s.Send("c");
  ASSERT_TRUE(s.WaitForText(8, 25, "Ann Blacksmith")) << s.ScreenDump();
  ExpectColors(s, {{8, 5, 38, 4, 7}});
  s.Send("C");
  ASSERT_TRUE(WaitForQuestion(s)) << s.ScreenDump();
  EXPECT_TRUE(s.HasText(8, 5, "Name:               Ann Blacksmith"));  // over the last card
  ExpectColors(s, {{23, 5, 64, 4, 7}});
  QuitFromQuestion(s);
}

TEST_F(TavfindTest, SearchWithoutMatchAsksTheQuestionOverTheMenu) {
  PtySession& s = StartAtMenu(kThree);
  const int bells = s.Bells();
  Search(s, "b", "Nowhere");
  ASSERT_TRUE(WaitForQuestion(s)) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  auto rows = Menu("B");
  rows[12] = std::string(" ") + kAddressPrompt + "Nowhere";
  rows[23] = std::string("    ") + kQuestion;
  ExpectRows(s, rows);
  ExpectColors(s, {{11, 25, 25, 14, 0}, {23, 5, 64, 4, 7}, {23, 65, 80, 15, 0}});
  EXPECT_EQ(s.Bells(), bells + 1);
  QuitFromQuestion(s);
}

TEST_F(TavfindTest, EnterAloneSkipsRecordsWhoseFieldIsEmpty) {
  PtySession& s = StartAtMenu(Lines({"Ann,1 St,,IL,1", "Bob,2 St,Town,IL,2", "Cy,3 St,,IL,3"}));
  Search(s, "c", "");
  ASSERT_TRUE(WaitForCard(s)) << s.ScreenDump();
  EXPECT_TRUE(s.HasText(5, 5, "Name:              Bob"));
  ExpectColors(s, {{7, 5, 27, 4, 7}});
  s.Send("c");
  ASSERT_TRUE(WaitForQuestion(s)) << s.ScreenDump();
  EXPECT_TRUE(s.HasText(5, 5, "Name:              Bob"));  // Cy was skipped
  QuitFromQuestion(s);
}

// The five cards in a real terminal: sessions/tavfind_cards.session.

TEST_F(TavfindTest, WrongKeyAtACardBeepsAndChangesNothing) {
  PtySession& s = StartAtMenu(kThree);
  Search(s, "a", "jones");
  ASSERT_TRUE(WaitForCard(s));
  ASSERT_TRUE(s.WaitForStable());
  const std::string before = s.ScreenDump();
  const int bells = s.Bells();
  s.Send("x");
  s.Press(NamedKey::kDown);
  s.Send("7");
  ASSERT_TRUE(s.WaitFor([&] { return s.Bells() == bells + 3; })) << s.Bells();
  ASSERT_TRUE(s.WaitForStable());
  EXPECT_EQ(s.ScreenDump(), before);
  s.Send("c");
  ASSERT_TRUE(WaitForQuestion(s));
  QuitFromQuestion(s);
}

TEST_F(TavfindTest, ListingShowsSixRecordsAPage) {
  for (const int count : {1, 7, 13}) {
    SCOPED_TRACE("records: " + std::to_string(count));
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n) {
      const auto i = std::to_string(n);
      lines.push_back("Name " + i + ",Street " + i + ",Town " + i + ",State " + i + ",Zip " + i);
    }
    PtySession& s = StartAtMenu(Lines(lines));
    s.Send("f");
    const int pages = (count + 5) / 6;
    for (int p = 0; p < pages; ++p) {
      // The first Name of the page tells it from the one before.
      ASSERT_TRUE(s.WaitForText(3, 1, "Name " + std::to_string(1 + 6 * p) + "   "))
          << s.ScreenDump();
      ASSERT_TRUE(s.WaitForText(21, 1, "Press any key to continue...")) << s.ScreenDump();
      ASSERT_TRUE(s.WaitForStable());
      std::map<int, std::string> rows = {{21, "Press any key to continue..."}};
      for (int block = 0; block < 3; ++block) {
        const int left = 1 + 6 * p + 2 * block;
        int row = 3 + 6 * block;
        for (const char* field : {"Name ", "Street ", "Town ", "State ", "Zip "}) {
          auto text = [&](int n) { return n <= count ? field + std::to_string(n) : std::string(); };
          rows[row++] = text(left) + "   " + text(left + 1);
        }
      }
      ExpectRows(s, rows);
      ExpectColors(s, {{3, 1, 80, 15, 0}, {21, 1, 28, 15, 0}});
      if (count == 7 && p == 1) {
        EXPECT_TRUE(MatchesGoldenScreen(s, "listing_page.screen"));
      }
      s.Send(" ");
    }
    ASSERT_TRUE(WaitForQuestion(s)) << s.ScreenDump();
    ASSERT_TRUE(s.WaitForStable());
    ExpectRows(s, {{23, std::string("    ") + kQuestion}});
    QuitFromQuestion(s);
  }
}

TEST_F(TavfindTest, EmptyNamesFileGoesStraightToTheQuestion) {
  PtySession& s = StartAtMenu("");
  Search(s, "a", "");
  ASSERT_TRUE(WaitForQuestion(s)) << s.ScreenDump();
  s.Send("y");
  ASSERT_TRUE(s.WaitFor([&] { return !s.HasText(23, 5, kQuestion); }));  // the menu again
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->"));
  s.Send("f");
  ASSERT_TRUE(WaitForQuestion(s)) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  ExpectRows(s, {{23, std::string("    ") + kQuestion}});
  QuitFromQuestion(s);
}

TEST_F(TavfindTest, AnEmptyLastLineRunsOutOfFieldsAfterThreeCards) {
  PtySession& s = StartAtMenu(kThree + "\r\n");
  Search(s, "a", "");
  for (const char* name : {"John Smith", "Mary Jones", "Ann Blacksmith"}) {
    ASSERT_TRUE(s.WaitForText(8, 25, name)) << s.ScreenDump();
    ASSERT_TRUE(WaitForCard(s));
    s.Send("c");
  }
  ASSERT_TRUE(s.WaitFor([&] { return RowHolding(s, "Hit any key to return to system") != 0; }))
      << s.ScreenDump();
  const int report = RowHolding(s, "Input past end of file in module TAVFIND at address ");
  ASSERT_NE(report, 0) << s.ScreenDump();
  EXPECT_EQ(RowHolding(s, "Hit any key to return to system"), report + 1);
  EXPECT_TRUE(s.HasText(8, 25, "Ann Blacksmith"));  // the report is written over the last card
  AnswerTheReport(s);
}

TEST_F(TavfindTest, MissingNamesFileIsReportedAtStartUp) {
  PtySession& s = Start();
  ASSERT_TRUE(s.WaitFor([&] { return RowHolding(s, "Hit any key to return to system") != 0; }))
      << s.ScreenDump();
  EXPECT_NE(RowHolding(s, "File not found in module TAVFIND at address "), 0);
  EXPECT_EQ(RowHolding(s, "Enter a catagory"), 0);
  AnswerTheReport(s);
}

TEST_F(TavfindTest, QuotedFieldKeepsItsComma) {
  PtySession& s = StartAtMenu(Lines({"\"Smith, John\",\"1 Main St, Apt 2\",Springfield,IL,62701"}));
  Search(s, "a", "\"h, j\"");  // typed in quotes, or the comma would end the reply
  ASSERT_TRUE(WaitForCard(s)) << s.ScreenDump();
  EXPECT_TRUE(s.HasText(8, 25, "Smith, John  ")) << s.ScreenDump();
  EXPECT_TRUE(s.HasText(9, 25, "1 Main St, Apt 2  "));
  s.Send("c");
  ASSERT_TRUE(WaitForQuestion(s));
  QuitFromQuestion(s);
}

TEST_F(TavfindTest, YesReopensTheFileAndFindsTheSameRecords) {
  PtySession& s = StartAtMenu(kThree);
  for (int pass = 0; pass < 2; ++pass) {
    Search(s, "a", "JONES");
    ASSERT_TRUE(s.WaitForText(8, 25, "Mary Jones")) << "pass " << pass << "\n" << s.ScreenDump();
    s.Send("c");
    ASSERT_TRUE(WaitForQuestion(s));
    if (pass == 0) {
      s.Send("q");  // neither Y nor N
      ASSERT_TRUE(s.WaitForText(22, 16, "   IMPROPER CHOICE - PRESS Y OR N   "));
      ExpectColors(s, {{22, 16, 51, 15, 4}});
      s.Send("y");
      ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->"));
    }
  }
  QuitFromQuestion(s);
}

TEST_F(TavfindTest, WrongMenuKeyGivesTheNoticeAndTheMenuAgain) {
  PtySession& s = StartAtMenu(kThree);
  s.Send("z");
  ASSERT_TRUE(s.WaitForText(14, 1, "     press any key to continue...")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  auto rows = Menu("Z");
  rows[13] = "IMPROPER CHOICE - TRY AGAIN!";
  rows[14] = "     press any key to continue...";
  ExpectRows(s, rows);
  s.Send("k");
  ASSERT_TRUE(s.WaitFor([&] { return !s.HasText(13, 1, "IMPROPER"); }));
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->"));
  ASSERT_TRUE(s.WaitForStable());
  ExpectRows(s, Menu());
  Search(s, "a", "zzz");
  ASSERT_TRUE(WaitForQuestion(s));
  QuitFromQuestion(s);
}

TEST_F(TavfindTest, PrintsTheEnvelopeOfACard) {
  WriteFile("env.dat", "PROPORTIONAL,0,10\r\n");
  WriteFile("names.dat", kThree);
  const std::string job = (dir_ / "lpt1.out").string();
  PtySession& s = Start("tavfind", {"TAVEX_LPT1=file:" + job});
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->"));
  Search(s, "a", "mary");
  ASSERT_TRUE(WaitForCard(s));
  ASSERT_TRUE(s.WaitForStable());
  s.Send("p");
  ASSERT_TRUE(WaitForQuestion(s)) << s.ScreenDump();
  QuitFromQuestion(s);
  EXPECT_EQ(testing::Slurp(job),
            "\x1b(s1P\r\n\x1b(s4101T\r\n\x1b&l1O\r\n\x1b&a 10 L\r\n"
            "Mary Jones\r\n2 Oak Ave\r\nChicago\r\nIL\r\n60601\r\n\x1b&l0H\r\n\x1b"
            "E\r\n");
}

// The listing of a file large enough for the prefilter's threads, last changed an hour
// before: the program proves it while its menu waits, and F shows page one at once when the
// proof holds for the file open then. A fault anywhere ends the program before any page, as
// does one in a file put in its place after start-up.
struct LargeListingCase {
  const char* name;
  int odd_at;       // the record written as `odd` (0: none)
  const char* odd;  // with its line end
  bool replaced;    // `odd` is in a file put in place of the one proven
};

void PrintTo(const LargeListingCase& c, std::ostream* os) {
  *os << c.name;
}

std::string LargeNames(int odd_at, const std::string& odd) {
  std::string s;
  for (int n = 1; n <= 120000; ++n) {
    const auto i = std::to_string(n);
    s += n == odd_at ? odd : "Name " + i + ",\"" + i + " St, Apt 2\",Town,ST,Z" + i + "\r\n";
  }
  return s;
}

class LargeListingTest : public TavfindTest,
                         public ::testing::WithParamInterface<LargeListingCase> {};

TEST_P(LargeListingTest, ShowsPageOneOrEndsBeforeAny) {
  const LargeListingCase& c = GetParam();
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  WriteFile("names.dat", LargeNames(c.replaced ? 0 : c.odd_at, c.odd));
  std::filesystem::last_write_time(dir_ / "names.dat", an_hour_ago);
  PtySession& s = Start();
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
  if (c.replaced) {
    // Once the first file is proven, a wrong key at the menu; while its notice shows, the new
    // file takes the name, and the next pass opens it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.Send("x");
    ASSERT_TRUE(s.WaitForText(14, 1, "     press any key to continue...")) << s.ScreenDump();
    WriteFile("names.new", LargeNames(c.odd_at, c.odd));
    std::filesystem::last_write_time(dir_ / "names.new", an_hour_ago);
    std::filesystem::rename(dir_ / "names.new", dir_ / "names.dat");
    s.Send(" ");
    ASSERT_TRUE(s.WaitFor([&] { return !s.HasText(14, 1, "     press any key"); }));
    ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
  }
  s.Send("f");
  const bool ends = c.odd_at != 0;
  ASSERT_TRUE(s.WaitFor([&] {
    return RowHolding(s, "Hit any key to return to system") != 0 ||
           s.HasText(21, 1, "Press any key to continue...");
  })) << s.ScreenDump();
  if (!ends) {
    ASSERT_TRUE(s.WaitForStable());
    EXPECT_TRUE(s.HasText(3, 1, "Name 1   Name 2 ")) << s.ScreenDump();
    EXPECT_TRUE(s.HasText(19, 1, "Z5   Z6 "));
    s.Signal(SIGTERM);  // the proof's thread is over; the end is the usual one
    EXPECT_EQ(s.WaitForExit(), 0);
    return;
  }
  EXPECT_EQ(s.Output().find("Press any key to continue..."), std::string::npos) << s.ScreenDump();
  EXPECT_NE(RowHolding(s, "Input past end of file in module TAVFIND at address "), 0)
      << s.ScreenDump();
  AnswerTheReport(s);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LargeListingTest,
    ::testing::Values(LargeListingCase{"proven", 0, "", false},
                      LargeListingCase{"short_record_far_down", 119990, "Short,a,b,c\r\n", false},
                      LargeListingCase{"empty_line_far_down", 119990, "\r\n", false},
                      LargeListingCase{"end_of_data_byte_in_the_last_record", 119990,
                                       "Stop,a,b\x1a,c,d\r\n", false},
                      LargeListingCase{"quoted_line_end_far_down", 119990,
                                       "\"Two\r\nlines\",a,b,c,d\r\n", false},
                      LargeListingCase{"short_record_in_a_file_put_in_place_after_start_up", 119990,
                                       "Short,a,b,c\r\n", true}),
    [](const ::testing::TestParamInfo<LargeListingCase>& info) {
      return std::string(info.param.name);
    });

// The whole system: the main menu starts the search program and gets the screen back.
TEST_F(TavfindTest, MainMenuStartsASearchAndComesBack) {
  WriteFile("names.dat", kThree);
  PtySession& s = Start("tavmenu");
  auto at_main_menu = [&] {
    return RowHolding(s, "Enter your choice 1-3") != 0 && RowHolding(s, "Enter a catagory") == 0;
  };
  ASSERT_TRUE(s.WaitFor(at_main_menu)) << s.ScreenDump();
  s.Send("2");
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
  Search(s, "a", "smith");
  ASSERT_TRUE(s.WaitForText(8, 25, "John Smith")) << s.ScreenDump();
  s.Send("c");
  ASSERT_TRUE(s.WaitForText(8, 25, "Ann Blacksmith")) << s.ScreenDump();
  s.Send("C");
  ASSERT_TRUE(WaitForQuestion(s));
  s.Send("N");
  ASSERT_TRUE(s.WaitFor(at_main_menu)) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  const std::string menu = s.ScreenDump();
  s.Send("3");
  EXPECT_EQ(s.WaitForExit(), 0) << menu;
}

}  // namespace
}  // namespace tavex::e2e
