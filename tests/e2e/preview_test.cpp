// TAVFIND printing to TAVEX_LPT1=preview:DIR on a pseudo-terminal: P on a card leaves one PDF
// and one PNG of the envelope, and the screen is what printing to a file leaves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/testing/command_output.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

namespace fs = std::filesystem;

class PreviewTest : public ProgramTest {
 protected:
  PreviewTest() : ProgramTest("tavfind-preview") {
    fs::create_directory(dir_ / "preview");
    WriteFile("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
    WriteFile("names.dat",
              "John Smith,1 Main St,Springfield,IL,62701\r\n"
              "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  }

  // From the category menu to Mary's card, and P on it.
  static void FindMaryAndPressP(PtySession& s) {
    ToCard(s, "mary");
    EXPECT_TRUE(s.WaitForStable());
    s.Send("p");
  }

  // Prints Mary's envelope to the printer named and returns the screen once the search has
  // gone on to its end.
  std::vector<std::string> PrintMary(const std::string& lpt1) {
    PtySession s(Options({ProgramPath("tavfind")}, {"TAVEX_LPT1=" + lpt1}));
    FindMaryAndPressP(s);
    EXPECT_TRUE(s.WaitForText(23, 5, " END OF DATA")) << s.ScreenDump();
    EXPECT_TRUE(s.WaitForStable());
    std::vector<std::string> rows = ScreenRows(s);
    s.Send("n");
    EXPECT_EQ(s.WaitForExit(), 0);
    return rows;
  }

  // Prints Mary's envelope with `program` to a printer that cannot be opened: the screen of
  // the report, the place it names left out, and the exit status once a key is typed.
  std::pair<std::vector<std::string>, int> PrintMaryUnavailable(const std::string& program,
                                                                const std::string& lpt1) {
    PtySession s(Options({program}, {"TAVEX_LPT1=" + lpt1}));
    FindMaryAndPressP(s);
    EXPECT_TRUE(s.WaitForText(20, 1, "Hit any key to return to system")) << s.ScreenDump();
    std::vector<std::string> rows = ScreenRows(s);
    for (std::string& row : rows)
      row = std::regex_replace(row, std::regex("at address ....:...."), "");
    // Keys typed during the pause before the key wait are dropped, so keep pressing one.
    int status = -1;
    for (int tries = 0; tries < 20 && status < 0; ++tries) {
      s.Send(" ");
      status = s.WaitForExit(std::chrono::milliseconds(250));
    }
    return {rows, status};
  }

  std::set<std::string> PreviewFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "preview")) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
};

using tavex::testing::CommandOutput;

TEST_F(PreviewTest, PrintingACardLeavesOnePdfAndOnePngAndTheScreenAsAFileWould) {
  const auto to_file = PrintMary("file:" + (dir_ / "lpt1.out").string());
  const auto to_preview = PrintMary("preview:" + (dir_ / "preview").string());
  EXPECT_EQ(to_preview, to_file);
  EXPECT_EQ(PreviewFiles(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png"}));
  const std::string text =
      CommandOutput("pdftotext -layout '" + (dir_ / "preview/envelope-0001.pdf").string() + "' -");
  EXPECT_NE(text.find("Mary Jones"), std::string::npos) << text;
  EXPECT_NE(text.find("2 Oak Ave"), std::string::npos) << text;
  // A second envelope numbers on.
  PrintMary("preview:" + (dir_ / "preview").string());
  EXPECT_EQ(PreviewFiles(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png",
                                                   "envelope-0002.pdf", "envelope-0002.png"}));
}

// TopLines 13 runs Mary's last two address lines onto a second envelope: one PDF of two
// pages and a PNG for each, the screen as printing to a file leaves it, and the caption of
// each page says which envelope of the two it is.
TEST_F(PreviewTest, AnEnvelopeOfTwoPagesLeavesAPngForEach) {
  WriteFile("env.dat", "COURIER\r\n13\r\n40\r\n");
  const auto to_file = PrintMary("file:" + (dir_ / "lpt1.out").string());
  const auto to_preview = PrintMary("preview:" + (dir_ / "preview").string());
  EXPECT_EQ(to_preview, to_file);
  EXPECT_EQ(PreviewFiles(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png",
                                                   "envelope-0001-2.png"}));
  const std::string pdf = (dir_ / "preview/envelope-0001.pdf").string();
  const std::string first = CommandOutput("pdftotext -f 1 -l 1 '" + pdf + "' -");
  const std::string second = CommandOutput("pdftotext -f 2 -l 2 '" + pdf + "' -");
  EXPECT_NE(first.find("envelope 1 of this job; it runs on to another envelope"), std::string::npos)
      << first;
  EXPECT_NE(second.find("envelope 2 of this job, its last"), std::string::npos) << second;
  EXPECT_NE(second.find("60601"), std::string::npos) << second;
}

// A tavfind without the printer module beside it (a copy elsewhere) reports the preview target
// as it reports a preview folder that cannot be made.
TEST_F(PreviewTest, WithoutThePrinterModuleThePreviewTargetIsUnavailable) {
  fs::create_directory(dir_ / "bin");
  fs::copy_file(ProgramPath("tavfind"), dir_ / "bin/tavfind");
  const auto no_folder =
      PrintMaryUnavailable(ProgramPath("tavfind"), "preview:" + (dir_ / "gone/deeper").string());
  const auto no_module = PrintMaryUnavailable((dir_ / "bin/tavfind").string(),
                                              "preview:" + (dir_ / "preview").string());
  EXPECT_EQ(no_folder.second, 0);  // as after every error report
  EXPECT_EQ(no_module.second, 0);
  EXPECT_EQ(no_module.first, no_folder.first);
  EXPECT_TRUE(no_module.first[18].starts_with("Device unavailable in module TAVFIND"))
      << no_module.first[18];
  EXPECT_TRUE(PreviewFiles().empty());
}

}  // namespace
}  // namespace tavex::e2e
