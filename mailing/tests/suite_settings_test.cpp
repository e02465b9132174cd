#include "mailing/suite_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

using ::testing::HasSubstr;

constexpr const char* kFull =
    "# mine\n"
    "printer = cups:Office\n"
    "\n"
    "[return address]\n"
    "line = Ann Lee\n"
    "line =   12 Elm Row  \n"
    "face = fixed\n"
    "size = 9.5\n"
    "[printer cups:Office]\n"
    "across = 1/16 in\n"
    "down = -1.5mm\n"
    "paper = select\n"
    "page = a4\n"
    "feed = edge\n"
    "columns = tenth\n"
    "[printer file:/tmp/x]\n"
    "across = 0\n"
    "page = letter\n"
    "feed = center\n"
    "down = 1/3 in\n";  // no decimals hold it: written back, it must read the same

TEST(SuiteSettings, ReadsEverySetting) {
  const SuiteSettings s = ParseSuiteSettings(kFull);
  EXPECT_EQ(s.printer, "cups:Office");
  EXPECT_EQ(s.return_address.lines, (std::vector<std::string>{"Ann Lee", "12 Elm Row"}));
  EXPECT_FALSE(s.return_address.proportional);
  EXPECT_EQ(s.return_address.size, 9.5);
  const PrinterSettings office = s.For("cups:Office");
  EXPECT_DOUBLE_EQ(office.across.Decipoints(), 45);
  EXPECT_DOUBLE_EQ(office.down.Decipoints(), -1.5 * 720 / 25.4);
  EXPECT_TRUE(office.select_paper);
  EXPECT_EQ(office.page, PrinterPage::kA4);
  EXPECT_EQ(office.feed, EnvelopeFeed::kEdge);
  EXPECT_EQ(office.columns, ColumnRule::kTenthInch);
  // HP's spelling reads as the file's own.
  EXPECT_EQ(s.For("file:/tmp/x").page, PrinterPage::kLetter);
  EXPECT_EQ(s.For("file:/tmp/x").feed, EnvelopeFeed::kCentre);
  // A printer not named keeps today's job.
  const PrinterSettings other = s.For("/dev/lp0");
  EXPECT_EQ(other.across.Decipoints(), 0);
  EXPECT_FALSE(other.select_paper);
  EXPECT_EQ(other.page, PrinterPage::kEnvelope);
  EXPECT_EQ(other.feed, EnvelopeFeed::kCentre);
  EXPECT_EQ(other.columns, ColumnRule::kFaceSpace);
}

TEST(SuiteSettings, WrittenTextReadsBackTheSame) {
  const SuiteSettings s = ParseSuiteSettings(kFull);
  EXPECT_EQ(ParseSuiteSettings(FormatSuiteSettings(s)), s);
  EXPECT_EQ(ParseSuiteSettings(FormatSuiteSettings({})), SuiteSettings{});
}

struct BadLine {
  const char* name;
  const char* text;
  const char* message;
};

TEST(SuiteSettings, ABadLineIsNamedWithItsNumber) {
  const BadLine cases[] = {
      {"no equals", "printer = x\nwhat\n", "f:2: expected 'name = value'"},
      {"unknown top", "colour = red\n", "f:1: unknown setting 'colour'"},
      {"unknown section", "[paper]\n", "f:1: unknown section [paper]"},
      {"unclosed section", "[printer x\n", "f:1: a section name ends with ']'"},
      {"twice", "[printer x]\npaper = select\npaper = leave\n", "f:3: 'paper' is given twice"},
      {"printer twice", "[printer x]\n[printer x]\n", "f:2: [printer x] is given twice"},
      {"five lines", "[return address]\nline=a\nline=b\nline=c\nline=d\nline=e\n",
       "f:6: a return address has at most four lines"},
      {"no unit", "[printer x]\nacross = 3\n", "f:2: across is a length"},
      {"too far", "[printer x]\ndown = 3 in\n", "f:2: down is a length"},
      {"bad fraction", "[printer x]\ndown = 1/0 in\n", "f:2: down is a length"},
      {"size", "[return address]\nsize = 2\n", "f:2: size is points"},
      {"face", "[return address]\nface = bold\n", "f:2: face is proportional or fixed"},
      {"columns", "[printer x]\ncolumns = 8\n", "f:2: columns is face or tenth"},
      {"page", "[printer x]\npaper = leave\npage = legal\n", "f:3: page is envelope, letter or a4"},
      {"page in capitals", "[printer x]\npage = Letter\n", "f:2: page is envelope, letter or a4"},
      {"page twice", "[printer x]\npage = a4\npage = a4\n", "f:3: 'page' is given twice"},
      {"feed", "[printer x]\nfeed = left\n", "f:2: feed is centre or edge"},
      {"feed empty", "[printer x]\nfeed =\n", "f:2: feed is centre or edge"},
      {"page before a section", "page = a4\n", "f:1: unknown setting 'page'"},
      {"empty printer", "printer =\n", "f:1: printer needs a target"},
      {"escape", "[return address]\nline = A\x1b&l0O\n", "f:2: a control character"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseSuiteSettings(c.text, "f");
      ADD_FAILURE() << "read without an error";
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(SuiteSettings, PathFollowsXdgConfigHome) {
  EXPECT_EQ(SuiteSettingsPath("/x/cfg", "/home/a"), "/x/cfg/tavex/tavex.conf");
  EXPECT_EQ(SuiteSettingsPath("relative", "/home/a"), "/home/a/.config/tavex/tavex.conf");
  EXPECT_EQ(SuiteSettingsPath(nullptr, "/home/a"), "/home/a/.config/tavex/tavex.conf");
  EXPECT_EQ(SuiteSettingsPath(nullptr, nullptr), "");
}

TEST(SuiteSettingsFile, MissingIsTheDefaultsAndWrittenIsReadBack) {
  testing::TempDir dir;
  const std::string path = dir.File("cfg/tavex/tavex.conf");
  EXPECT_EQ(ReadSuiteSettings(path), SuiteSettings{});
  const SuiteSettings s = ParseSuiteSettings(kFull);
  WriteSuiteSettings(path, s);
  EXPECT_EQ(ReadSuiteSettings(path), s);
  // Nothing of the temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(dir.File("cfg/tavex"))) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(SuiteSettingsFile, RefusesWhatIsNoSettingsFile) {
  testing::TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder"));
  dir.Write("large", std::string(kMaxSettingsBytes + 1, '#'));
  dir.Write("bad", "printer = a\n[x]\n");
  const std::pair<std::string, std::string> cases[] = {
      {"fifo", "not a regular file"},
      {"folder", "not a regular file"},
      {"large", "larger than 64 KiB"},
      {"bad", dir.File("bad") + ":2: unknown section"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    try {
      ReadSuiteSettings(dir.File(name));
      ADD_FAILURE() << "read without an error";
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
}

TEST(SuiteSettingsFile, AFailedRenameLeavesNoTemporaryBehind) {
  testing::TempDir dir;
  // A folder in the file's place cannot be renamed over, as root too.
  std::filesystem::create_directories(dir.File("tavex.conf/x"));
  EXPECT_THROW(WriteSuiteSettings(dir.File("tavex.conf"), ParseSuiteSettings("printer = b\n")),
               SettingsError);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace tavex
