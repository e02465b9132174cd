// The harness itself, on ordinary programs whose output is known.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "console/testing/test_text.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

using testing::Slurp;

PtySession Shell(const std::string& script, SessionOptions options = {}) {
  options.argv = {"/bin/sh", "-c", script};
  return PtySession(std::move(options));
}

TEST(PtySession, ReadsTextColoursAndExitCode) {
  PtySession s = Shell("printf 'plain\\n\\033[31;44mred on blue\\033[0m\\n'; exit 3");
  EXPECT_EQ(s.WaitForExit(), 3);
  EXPECT_EQ(s.RowText(1), "plain" + std::string(75, ' '));
  EXPECT_TRUE(s.HasText(2, 1, "red on blue"));
  EXPECT_EQ(s.Cell(1, 1), (ScreenCell{'p', 7, 0, false, false}));
  EXPECT_EQ(s.Cell(2, 1), (ScreenCell{'r', 4, 1, false, false}));
  EXPECT_THAT(s.Output(), ::testing::HasSubstr("\033[31;44m"));
}

// What a terminal using the xterm-256 colours nearest the PC palette shows, read back.
TEST(PtySession, MapsGlyphsAndColoursBackToThePc) {
  struct Case {
    const char* bytes;
    ScreenCell cell;
  } cases[] = {
      {"\033[38;5;19m\342\225\223", {0xD6, 1, 0}},             // ╓ in 0000AF
      {"\033[38;5;87;48;5;124m\342\225\221", {0xBA, 11, 4}},   // ║ 5FFFFF on AF0000
      {"\033[38;5;227;48;5;248m\342\225\234", {0xBD, 14, 7}},  // ╜ FFFF5F on A8A8A8
      {"\033[38;5;203;5m\342\206\220", {0x1B, 12, 0, true}},   // ← FF5F5F, blinking
      {"\033[38;5;231;48;5;130m\303\251", {0x82, 15, 6}},      // é FFFFFF on AF5F00
      {"\033[97;100m\342\230\272", {0x01, 15, 8}},             // ☺ bright ANSI colours
      {"\033[38;2;1;2;3m\346\274\242", {'?', 0, 0}},           // not in code page 437
  };
  for (const Case& c : cases) {
    PtySession s = Shell(std::string("printf '") + c.bytes + "'");
    ASSERT_EQ(s.WaitForExit(), 0);
    EXPECT_EQ(s.Cell(1, 1), c.cell) << c.bytes;
  }
}

TEST(PtySession, TracksTheCursorAndAnswersPositionQueries) {
  // The shell asks where the cursor is, as the console does when it takes the terminal back.
  PtySession s = Shell(
      "stty raw -echo; printf '\\033[5;9H\\033[?25l\\033[6n'; "
      "dd bs=1 count=6 2>/dev/null > /dev/null; printf 'X'; sleep 5");
  ASSERT_TRUE(s.WaitForText(5, 9, "X"));
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorColumn(), 10);
  EXPECT_FALSE(s.CursorVisible());
}

TEST(PtySession, SendsNamedKeysInTheTerminalsCursorKeyMode) {
  struct Case {
    const char* mode;
    NamedKey key;
    unsigned mods;
    const char* expected;  // od -c of what the program read
  } cases[] = {
      {"", NamedKey::Up, kNoMod, "033 [ A"},        {"\\033[?1h", NamedKey::Up, kNoMod, "033 O A"},
      {"", NamedKey::Left, kCtrl, "033 [ 1 ; 5 D"}, {"", NamedKey::Tab, kShift, "033 [ Z"},
      {"", NamedKey::F1, kNoMod, "033 O P"},
  };
  for (const Case& c : cases) {
    PtySession s = Shell(std::string("stty raw -echo; printf '") + c.mode +
                         "READY'; dd bs=64 count=1 2>/dev/null | od -An -c | tr -s ' \\r\\n' ' '");
    ASSERT_TRUE(s.WaitForText(1, 1, "READY"));
    s.Press(c.key, c.mods);
    ASSERT_EQ(s.WaitForExit(), 0);
    EXPECT_THAT(s.ScreenDump(), ::testing::HasSubstr(c.expected)) << c.expected;
  }
}

TEST(PtySession, GivesTheChildItsEnvironmentDirectoryAndSize) {
  SessionOptions options;
  options.env = {"TERM=xterm-256color", "ONLY=this", "PATH=/usr/bin:/bin"};
  options.cwd = "/tmp";
  options.rows = 30;
  options.cols = 100;
  PtySession s =
      Shell("printf '%s|%s|%s|' \"$ONLY\" \"$(pwd)\" \"$(stty size)\"; env | wc -l", options);
  ASSERT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.HasText(1, 1, "this|/tmp|30 100|4")) << s.ScreenDump();
}

TEST(PtySession, RedirectsStandardOutputToAFile) {
  SessionOptions options;
  options.stdout_path = ::testing::TempDir() + "harness_stdout_" + std::to_string(getpid());
  PtySession s = Shell("echo to-file; echo to-screen >&2", options);
  ASSERT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(Slurp(options.stdout_path), "to-file\n");
  EXPECT_TRUE(s.HasText(1, 1, "to-screen"));
  std::remove(options.stdout_path.c_str());
}

TEST(PtySession, ReportsSignalsTimeoutsAndStability) {
  PtySession s = Shell("printf 'up'; exec sleep 30");
  ASSERT_TRUE(s.WaitForText(1, 1, "up"));
  EXPECT_TRUE(s.WaitForStable(std::chrono::milliseconds(100)));
  EXPECT_EQ(s.WaitForExit(std::chrono::milliseconds(50)), -1);
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM);
}

TEST(PtySession, KeepsTheSlaveModesForInspection) {
  PtySession s = Shell("stty -echo -icanon");
  ASSERT_EQ(s.WaitForExit(), 0);
  const termios t = s.SlaveTermios();
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
}

TEST(PtySession, RefusesAProgramThatCannotStart) {
  SessionOptions options;
  options.argv = {"/nonexistent/program"};
  EXPECT_THROW(PtySession{options}, std::runtime_error);
}

// An emulator that does not answer mode queries never sees them, even cut by a read.
TEST(WithoutModeQueries, TakesOutModeQueriesOnly) {
  std::string held;
  EXPECT_EQ(WithoutModeQueries(held, "a\x1b[?1049$p\x1b[?1047$pb\x1b[6n"), "ab\x1b[6n");
  EXPECT_EQ(held, "");
  EXPECT_EQ(WithoutModeQueries(held, "c\x1b[?10"), "c");
  EXPECT_EQ(WithoutModeQueries(held, "49$"), "");
  EXPECT_EQ(WithoutModeQueries(held, "pd\x1b"), "d");
  EXPECT_EQ(WithoutModeQueries(held, "[?1049h\x1b[?25l"), "\x1b[?1049h\x1b[?25l");
  EXPECT_EQ(held, "");
}

TEST(NearestPcColor, PicksThePaletteEntryClosestInRgb) {
  EXPECT_EQ(NearestPcColor(0, 0, 0), 0);
  EXPECT_EQ(NearestPcColor(0xAF, 0x5F, 0x00), 6);  // brown, not red
  EXPECT_EQ(NearestPcColor(0x58, 0x58, 0x58), 8);
  EXPECT_EQ(NearestPcColor(0xFF, 0xFF, 0xFF), 15);
}

}  // namespace
}  // namespace tavex::e2e
