// The installed tavex on a pseudo-terminal: from a staged install, with a PATH that holds none
// of the suite, it starts the menu in the address folder, whose names TAVFIND then counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "console/testing/temp_dir.h"
#include "console/testing/test_text.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderA =
    "ANN FROM A,1 Main St,,Springfield,\r\n"
    "BO FROM A,2 Oak Ave,,Riverside,USA\r\n";
constexpr const char* kFolderB = "CY FROM B,3 Elm Rd,,,\r\n";
constexpr const char* kEnv = "PROPORTIONAL\r\n6\r\n40\r\n";

class TavexCommandTest : public ::testing::Test {
 protected:
  TavexCommandTest() {
    temp_.Write("a/names.dat", kFolderA);
    temp_.Write("a/env.dat", kEnv);
    temp_.Write("b/names.dat", kFolderB);
    temp_.Write("b/env.dat", kEnv);
    temp_.Write("home/.profile", "");
  }

  PtySession& Start(std::vector<std::string> args, std::vector<std::string> env = {}) {
    SessionOptions options;
    options.argv = {std::string(TAVEX_STAGED_BIN) + "/tavex"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                   "HOME=" + temp_.File("home")};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.cwd = temp_.path();  // not the address folder
    session_ = std::make_unique<PtySession>(std::move(options));
    return *session_;
  }

  static bool WaitForMenu(PtySession& s) {
    return s.WaitForText(20, 27, "  Enter your choice 1-3 ");
  }

  // Text anywhere on the screen, also where the terminal wrapped it onto the next row.
  static bool WaitForAnywhere(PtySession& s, const std::string& text) {
    return s.WaitFor([&] {
      std::string rows;
      for (int r = 1; r <= s.Rows(); ++r) rows += s.RowText(r);
      return rows.find(text) != std::string::npos;
    });
  }

  // Choice 2, then TAVFIND's listing of every name; the screen of the listing's first page.
  static std::string ListNames(PtySession& s) {
    EXPECT_TRUE(WaitForMenu(s)) << s.ScreenDump();
    s.Send("2");
    EXPECT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
    s.Send("f");
    EXPECT_TRUE(s.WaitFor([&] {
      return s.HasText(21, 1, "Press any key to continue...") ||
             s.ScreenDump().find("END OF DATA") != std::string::npos;
    })) << s.ScreenDump();
    EXPECT_TRUE(s.WaitForStable());
    return s.ScreenDump();
  }

  // From the listing (or its end) back through the menu, and out.
  static void Leave(PtySession& s) {
    if (s.HasText(21, 1, "Press any key to continue...")) s.Send(" ");
    ASSERT_TRUE(WaitForAnywhere(s, "END OF DATA")) << s.ScreenDump();
    s.Send("n");
    ASSERT_TRUE(WaitForMenu(s)) << s.ScreenDump();
    s.Send("3");
    EXPECT_EQ(s.WaitForExit(), 0);
  }

  testing::TempDir temp_{"tavex-install-test"};
  std::unique_ptr<PtySession> session_;
};

TEST_F(TavexCommandTest, DashCRunsTheMenuInThatFolder) {
  PtySession& s = Start({"-C", "a"}, {"TAVEX_HOME=" + temp_.File("b")});
  const std::string listing = ListNames(s);
  EXPECT_TRUE(s.HasText(3, 1, "ANN FROM A   BO FROM A")) << listing;
  EXPECT_THAT(listing, ::testing::Not(::testing::HasSubstr("CY FROM B")));
  Leave(s);
}

TEST_F(TavexCommandTest, TavexHomeRunsTheMenuInThatFolder) {
  PtySession& s = Start({}, {"TAVEX_HOME=" + temp_.File("b")});
  const std::string listing = ListNames(s);
  EXPECT_TRUE(s.HasText(3, 1, "CY FROM B")) << listing;
  EXPECT_THAT(listing, ::testing::Not(::testing::HasSubstr("FROM A")));
  Leave(s);
}

TEST_F(TavexCommandTest, TheFirstRunMakesTheDefaultFolderAfterAsking) {
  PtySession& s = Start({});
  ASSERT_TRUE(WaitForAnywhere(s,
                              "Make it, with an empty names.dat and the example env.dat? "
                              "[y/N]"))
      << s.ScreenDump();
  EXPECT_TRUE(WaitForAnywhere(s, temp_.File("home/.local/share/tavex") + " does not exist yet"));
  s.Send("y\r");
  const std::string listing = ListNames(s);
  EXPECT_THAT(listing, ::testing::HasSubstr("END OF DATA"));  // no names yet
  Leave(s);
  EXPECT_EQ(temp_.Read("home/.local/share/tavex/names.dat"), "");
  EXPECT_EQ(temp_.Read("home/.local/share/tavex/env.dat"), kEnv);
}

TEST_F(TavexCommandTest, NoToTheQuestionMakesNothing) {
  PtySession& s = Start({});
  ASSERT_TRUE(WaitForAnywhere(s, "[y/N]")) << s.ScreenDump();
  s.Send("n\r");
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_FALSE(temp_.Exists("home/.local"));
}

TEST_F(TavexCommandTest, PrintToSendsThisRunsEnvelopesThere) {
  PtySession& s = Start({"-C", "a", "--print-to", "file:jobs.prn"});
  ASSERT_TRUE(WaitForMenu(s)) << s.ScreenDump();
  s.Send("2");
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
  s.Send("a");
  ASSERT_TRUE(s.WaitForText(12, 2, "Enter a Name")) << s.ScreenDump();
  s.Send("ann\r");
  ASSERT_TRUE(s.WaitForText(17, 5, "Enter <P>, or <C>")) << s.ScreenDump();
  s.Send("p");
  Leave(s);
  // The relative file is the one of the folder tavex was started in.
  EXPECT_THAT(temp_.Read("jobs.prn"), ::testing::HasSubstr("\r\nANN FROM A\r\n1 Main St\r\n"));
  EXPECT_FALSE(temp_.Exists("a/jobs.prn"));
}

// A bad value of a printer's page stops --check and a mailing alike, naming the file and line.
TEST_F(TavexCommandTest, ABadPageInTavexConfStopsTheCheckAndTheMailing) {
  temp_.Write("home/.config/tavex/tavex.conf", "[printer file:x]\npage = legal\n");
  const std::string conf = temp_.File("home/.config/tavex/tavex.conf");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", "a", "--check"},
        std::vector<std::string>{"-C", "a", "mail", "envelopes", "--all", "--dry-run"}}) {
    SCOPED_TRACE(args.back());
    PtySession& s = Start(args);
    ASSERT_TRUE(WaitForAnywhere(s, conf + ":2: page is envelope, letter or a4")) << s.ScreenDump();
    EXPECT_NE(s.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace tavex::e2e
