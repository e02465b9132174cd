// TAVMENU on a real pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "console/testing/golden_screen.h"
#include "console/testing/test_text.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::GoldenScreen;
using ::testing::HasSubstr;
using testing::Lines;
using testing::ReadGoldenScreen;
using testing::Slurp;
using ::testing::StartsWith;

// Compares every cell: the byte, the background, and the foreground where a glyph shows it.
void ExpectScreen(const PtySession& s, const GoldenScreen& golden) {
  for (int r = 1; r <= 25; ++r) {
    // Text is checked first and a mismatch ends the comparison, so a shifted screen gives one dump
    // instead of hundreds of colour failures. The return leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(s.RowText(r), golden.rows[r]) << "row " << r << "\n" << s.ScreenDump();
    for (int c = 1; c <= 80; ++c) {
      const ScreenCell cell = s.Cell(r, c);
      // The attribute byte holds the background in its high four bits and the foreground in its
      // low four: 0x0E is 14 on 0.
      EXPECT_EQ(cell.bg, golden.attrs[r][c] >> 4) << "row " << r << " column " << c;
      // A blank shows no foreground, so the program is free to leave any colour there.
      if (cell.ch != ' ') {
        EXPECT_EQ(cell.fg, golden.attrs[r][c] & 0x0F) << "row " << r << " column " << c;
      }
      EXPECT_FALSE(cell.blink);
    }
  }
}

// What a wrong key at the menu shows under it.
constexpr struct {
  int row;
  int column;
  const char* glyphs;
} kNotice = {23, 23, "IMPROPER RESPONSE - MUST BE (1 - 3)"};

// The menu, with the notice when a wrong key was typed.
GoldenScreen Menu(bool notice = false) {
  GoldenScreen menu = ReadGoldenScreen("menu.screen");
  // The golden file is read anew on each call, so the notice goes into this copy and cannot reach
  // a later Menu().
  if (notice) menu.Put(kNotice.row, kNotice.column, 0x0E, kNotice.glyphs);
  return menu;
}

// The last row holding `text`, 0 if none.
int RowWith(const PtySession& s, const std::string& text) {
  // Each row is searched by itself, so text that wraps over a row end is not found. Rows start at
  // 1, which leaves 0 free to mean absent.
  for (int r = s.Rows(); r >= 1; --r) {
    if (s.RowText(r).find(text) != std::string::npos) return r;
  }
  return 0;
}

// The address differs from build to build, so only its form is checked: two groups of four
// hexadecimal digits.
const std::regex kReport(
    "Illegal function call in module TAVMENU at address [0-9A-F]{4}:[0-9A-F]{4}");

class MenuTest : public ProgramTest {
 protected:
  MenuTest() : ProgramTest("menu_e2e") {}

  std::unique_ptr<PtySession> Start(const std::vector<std::string>& extra_env = {},
                                    std::string stdout_path = {}, bool answer_mode_queries = true) {
    SessionOptions options = Options({ProgramPath("tavmenu")}, extra_env);
    options.stdout_path = std::move(stdout_path);
    options.answer_mode_queries = answer_mode_queries;
    return std::make_unique<PtySession>(options);
  }

  // Waits until the menu stands complete with the prompt, and nothing more comes.
  static void AwaitMenu(PtySession& s) {
    ASSERT_TRUE(s.WaitForText(20, 27, "  Enter your choice 1-3 ")) << s.ScreenDump();
    // The prompt alone does not prove that the drawing is over, so the screen must also stay quiet
    // for 100 ms before a test compares cells or counts bells.
    ASSERT_TRUE(s.WaitForStable(milliseconds(100)));
  }

  // An interpreter that records its arguments, PATH and terminal modes, then runs `then`.
  std::string RecordingInterpreter(const std::string& then = "") {
    const fs::path path = dir_ / "interpreter";
    // The record holds one argument per line, then PATH, then the lines of stty -a; for "-c
    // tavfind" PATH is therefore record[2]. The stream is a temporary that closes at the end of
    // this statement, so the script is complete before anything runs it. The record is written
    // before `then` starts, so output from `then` shows that it is ready to read.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$@\" \"$PATH\" \"$(stty -a)\" > " << Record() << "\n"
                        << then << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  fs::path Record() const { return dir_ / "record"; }
};

TEST_F(MenuTest, DrawsTheMenuCellByCellWithTheCursorHidden) {
  auto s = Start();
  AwaitMenu(*s);
  ExpectScreen(*s, Menu());
  EXPECT_FALSE(s->CursorVisible());
  EXPECT_FALSE(s->AltScreen());
  s->Send("3");
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(MenuTest, AWrongKeySoundsAndShowsTheNoticeUnderTheMenu) {
  const std::function<void(PtySession&)> keys[] = {
      [](PtySession& s) { s.Send("a"); },
      [](PtySession& s) { s.Send("\r"); },
      [](PtySession& s) { s.Send(" "); },
      [](PtySession& s) { s.Press(NamedKey::Up); },
      [](PtySession& s) { s.Press(NamedKey::F1); },
      [](PtySession& s) { s.Press(NamedKey::Escape); },
  };
  // Each key gets its own menu, since a notice left by the key before would satisfy the wait at
  // once. The arrow and F1 send several bytes, and the single bell checked below shows that these
  // count as one key.
  for (std::size_t k = 0; k < std::size(keys); ++k) {
    SCOPED_TRACE(::testing::Message() << "key " << k);
    auto s = Start();
    AwaitMenu(*s);
    const int bells = s->Bells();
    keys[k](*s);
    ASSERT_TRUE(s->WaitForText(kNotice.row, kNotice.column, kNotice.glyphs)) << s->ScreenDump();
    ASSERT_TRUE(s->WaitForStable(milliseconds(100)));
    ExpectScreen(*s, Menu(true));
    // The tone, on a terminal without a speaker; its thread may ring a little later.
    ASSERT_TRUE(s->WaitFor([&] { return s->Bells() > bells; }));
    // A second ring would have to arrive during this quiet spell, so the exact count below also
    // rules out one bell per byte of a sequence.
    ASSERT_TRUE(s->WaitForStable(milliseconds(100)));
    EXPECT_EQ(s->Bells(), bells + 1);
    s->Send("3");
    EXPECT_EQ(s->WaitForExit(), 0);
  }
}

TEST_F(MenuTest, ChoiceThreeLeavesABlackScreenAndTheTerminalAsFound) {
  auto s = Start();
  AwaitMenu(*s);
  // A wrong key first puts the notice on row 23, so the blank screen expected at the end covers
  // the notice as well as the menu.
  s->Send("x");
  ASSERT_TRUE(s->WaitForText(kNotice.row, kNotice.column, kNotice.glyphs));
  s->Send("3");
  ASSERT_EQ(s->WaitForExit(), 0);
  ExpectScreen(*s, GoldenScreen());  // blank
  EXPECT_TRUE(s->CursorVisible());
}

// Installed in a folder whose name holds ':', the menu runs its own tavfind, not the one a
// PATH split at the ':' finds relative to the address folder (here b/bin/tavfind).
TEST_F(MenuTest, AMenuInAFolderWithAColonRunsItsOwnPrograms) {
  const fs::path installed = dir_ / "inst/a:b/bin";
  fs::create_directories(installed);
  fs::create_directories(dir_ / "b/bin");
  fs::copy_file(ProgramPath("tavmenu"), installed / "tavmenu");
  const auto stand_in = [](const fs::path& path, const std::string& words) {
    std::ofstream(path) << "#!/bin/sh\nprintf '" << words << "'\nread line\n";
    fs::permissions(path, fs::perms::owner_all);
  };
  stand_in(installed / "tavfind", "INSTALLED TAVFIND");
  stand_in(dir_ / "b/bin/tavfind", "PLANTED TAVFIND");
  auto s = std::make_unique<PtySession>(Options({(installed / "tavmenu").string()}));
  AwaitMenu(*s);
  s->Send("2");
  ASSERT_TRUE(s->WaitFor([&] { return RowWith(*s, "TAVFIND") > 0; })) << s->ScreenDump();
  EXPECT_GT(RowWith(*s, "INSTALLED TAVFIND"), 0) << s->ScreenDump();
  s->Send("\r");
  ASSERT_TRUE(s->WaitFor([&] { return s->HasText(20, 27, "  Enter your choice 1-3 "); }));
  s->Send("3");
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(MenuTest, ChoiceTwoRunsTheInterpreterWithDashCTavfindOnTheTerminalAsTheShellHadIt) {
  // The child shows a cursor and waits for a line, as a program started from a shell would.
  auto s = Start({"COMSPEC=" + RecordingInterpreter("printf 'CHILD READY'; read line")});
  AwaitMenu(*s);
  s->Send("2");
  ASSERT_TRUE(s->WaitFor([&] { return RowWith(*s, "CHILD READY") > 0; })) << s->ScreenDump();
  EXPECT_TRUE(s->CursorVisible());
  const std::vector<std::string> record = Lines(Slurp(Record()));
  // Four lines are the least possible: two arguments, PATH and at least one line from stty.
  ASSERT_GE(record.size(), 4u);
  EXPECT_EQ(record[0], "-c");
  EXPECT_EQ(record[1], "tavfind");
  // The directory of tavmenu stands first in PATH, which is how the bare name tavfind is found
  // beside it.
  EXPECT_THAT(record[2], StartsWith(fs::path(ProgramPath("tavmenu")).parent_path().string() +
                                    ":/usr/local/bin:/usr/bin:/bin"));
  // The child finds the modes a shell gives it, not the menu's raw mode.
  const std::string modes = Slurp(Record());
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost"}) {
    // The flag must stand between spaces or line ends. Otherwise "-icanon", which means off, would
    // match "icanon", and "echoe" would match "echo".
    EXPECT_TRUE(std::regex_search(modes, std::regex(std::string("(^|\\s)") + flag + "(\\s|$)")))
        << flag << "\n"
        << modes;
  }

  // The carriage return ends the child's read because icrnl turns it into a newline.
  s->Send("done\r");
  // The prompt could still be the one drawn before the child ran, so the child's text must be gone
  // too before the menu counts as redrawn.
  ASSERT_TRUE(s->WaitFor([&] {
    return RowWith(*s, "CHILD READY") == 0 && s->HasText(20, 27, "  Enter your choice 1-3 ");
  })) << s->ScreenDump();
  ASSERT_TRUE(s->WaitForStable(milliseconds(100)));
  ExpectScreen(*s, Menu());
  EXPECT_FALSE(s->CursorVisible());
  s->Send("3");
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(MenuTest, ChoiceOneRunsTavkeyAndInterruptsDuringItDoNotEndTheMenu) {
  // The parent of the interpreter is the menu, so both signals reach the menu alone while it waits
  // for its child.
  auto s = Start({"COMSPEC=" + RecordingInterpreter("kill -INT $PPID; kill -QUIT $PPID")});
  AwaitMenu(*s);
  s->Send("1");
  // The shell creates the record before filling it, so its existence shows only that the child has
  // started. The contents are read after the menu has settled again.
  ASSERT_TRUE(s->WaitFor([&] { return fs::exists(Record()); }));
  AwaitMenu(*s);
  EXPECT_THAT(Lines(Slurp(Record())), ::testing::Contains("tavkey"));
  EXPECT_FALSE(s->Exited());
  s->Send("3");
  EXPECT_EQ(s->WaitForExit(), 0);
}

TEST_F(MenuTest, TerminationDuringAProgramWaitsForItThenEnds) {
  const fs::path finished = dir_ / "finished";
  // The signal comes first and the marker file 0.3 seconds later. A menu that ended on the signal
  // at once would exit before the marker exists.
  auto s = Start({"COMSPEC=" + RecordingInterpreter("kill -TERM $PPID; sleep 0.3; echo > " +
                                                    finished.string())});
  AwaitMenu(*s);
  s->Send("2");
  // Exit code 0 shows that the menu handled the signal and ended by itself; death by SIGTERM would
  // give 128 + 15 = 143.
  EXPECT_EQ(s->WaitForExit(), 0);
  EXPECT_TRUE(fs::exists(finished));
  EXPECT_TRUE(s->CursorVisible());
  EXPECT_EQ(s->SlaveTermios().c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST_F(MenuTest, AnInterpreterThatDoesNotExistGivesTheReportAndAKeyWait) {
  auto s = Start({"COMSPEC=" + (dir_ / "no-such-shell").string()});
  AwaitMenu(*s);
  s->Send("2");
  ASSERT_TRUE(s->WaitFor([&] { return RowWith(*s, "Hit any key to return to system") > 0; }))
      << s->ScreenDump();
  const int hit = RowWith(*s, "Hit any key to return to system");
  int report = 0;
  // The search goes upwards from the key prompt and stops at the nearest report, which may have
  // one row between it and the prompt at most.
  for (int r = hit - 1; r >= 1 && report == 0; --r) {
    if (std::regex_search(s->RowText(r), kReport)) report = r;
  }
  ASSERT_GT(report, 0) << s->ScreenDump();
  EXPECT_LE(hit - report, 2);
  EXPECT_THAT(s->RowText(report), StartsWith("Illegal function call"));

  // The report waits for a key after a short pause.
  std::this_thread::sleep_for(milliseconds(900));
  EXPECT_FALSE(s->Exited());
  // A key typed during the pause is discarded; on a slow machine the pause may still run.
  int code = -1;
  // WaitForExit gives -1 while the program still runs, so another key is sent only then, up to
  // five times a second apart.
  for (int tries = 0; tries < 5 && code < 0; ++tries) {
    s->Send("k");
    code = s->WaitForExit(milliseconds(1000));
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(s->CursorVisible());
}

TEST_F(MenuTest, WithStandardOutputRedirectedTheReportGoesThereWithoutAKeyWait) {
  const fs::path out = dir_ / "stdout.txt";
  auto s = Start({"COMSPEC=" + (dir_ / "no-such-shell").string()}, out);
  AwaitMenu(*s);
  s->Send("2");
  EXPECT_EQ(s->WaitForExit(), 0);
  const std::string text = Slurp(out);
  // The match covers the whole file: a line end, the report and a line end. Menu text or an escape
  // sequence in the redirected output would fail it.
  EXPECT_TRUE(std::regex_match(text, std::regex("\r\n" +
                                                std::string("Illegal function call in module "
                                                            "TAVMENU at address [0-9A-F]{4}:"
                                                            "[0-9A-F]{4}") +
                                                "\r\n")))
      << text;
  EXPECT_EQ(RowWith(*s, "Hit any key"), 0);
}

TEST_F(MenuTest, TerminationWhileWaitingForAKeyPutsTheTerminalBack) {
  const termios before = FreshModes();

  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto s = Start();
    AwaitMenu(*s);
    const termios raw = s->SlaveTermios();
    // This proves that the menu did change the modes; without it, the comparison after the exit
    // could pass with nothing having been put back.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    s->Signal(signal);
    EXPECT_EQ(s->WaitForExit(), 0);
    ExpectModes(s->SlaveTermios(), before);
    EXPECT_TRUE(s->CursorVisible());
    // Keypad transmit mode was switched on at the start and must be off again.
    const std::string& bytes = s->Output();
    const auto on = bytes.rfind("\033[?1h");
    const auto off = bytes.rfind("\033[?1l");
    // Both sequences must be present before their positions are compared: npos is the largest
    // value, so a missing switch-off would otherwise count as the later one.
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    EXPECT_GT(off, on);
  }
}

TEST_F(MenuTest, ModesAChildSwitchedOnAreTakenBackWithTheScreenBuffer) {
  const termios before = FreshModes();

  // A full-screen child that ends without putting anything back: the alternate screen,
  // application cursor keys, no automatic margins, a bar cursor, reverse video.
  auto s = Start(
      {"COMSPEC=" + RecordingInterpreter("printf '\\033[?1049h\\033[?1h\\033[?7l\\033[5 q"
                                         "\\033[7mCHILD ON THE ALTERNATE SCREEN'; sleep 0.3")});
  // The child's last sleep keeps the alternate screen up for 0.3 seconds, long enough for the
  // harness to see it before the menu takes over.
  AwaitMenu(*s);
  s->Send("2");
  ASSERT_TRUE(s->WaitFor([&] { return RowWith(*s, "CHILD ON THE ALTERNATE SCREEN") > 0; }))
      << s->ScreenDump();
  ASSERT_TRUE(s->AltScreen());
  // Leaving the alternate screen and redrawing are separate steps, so both are awaited.
  ASSERT_TRUE(s->WaitFor([&] { return !s->AltScreen() && RowWith(*s, "3. EXIT Program") > 0; }))
      << s->ScreenDump();
  AwaitMenu(*s);
  // The background check also catches reverse video left on by the child, which would swap the
  // colours of whatever the menu draws next.
  ExpectScreen(*s, Menu());
  EXPECT_FALSE(s->CursorVisible());

  s->Send("3");
  ASSERT_EQ(s->WaitForExit(), 0);
  EXPECT_FALSE(s->AltScreen());
  EXPECT_TRUE(s->CursorVisible());
  // The child chose a bar cursor, so a block here shows that the shape was reset as well as the
  // visibility.
  EXPECT_EQ(s->Cursor(), CursorShape::Block);
  const termios after = s->SlaveTermios();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  const std::string& bytes = s->Output();
  EXPECT_GT(bytes.rfind("\033[?1l"), bytes.rfind("\033[?1h"));
}

}  // namespace
}  // namespace tavex::e2e

namespace tavex::e2e {
namespace {

// tmux does not answer the mode question; the menu leaves the alternate screen all the same,
// and a scrolling region and origin mode the child left set do not move the menu's rows.
TEST_F(MenuTest, AfterAChildTheMenuIsOnTheNormalScreenWhereTheTerminalDoesNotSay) {
  struct Child {
    const char* name;
    const char* bytes;
    bool alternate;
  };
  const Child children[] = {
      {"alternate screen, region and origin mode", "\\033[?1049h\\033[5;10r\\033[?6h", true},
      {"region and origin mode", "\\033[5;10r\\033[?6h", false},
  };
  for (const Child& child : children) {
    SCOPED_TRACE(child.name);
    auto s = Start({"COMSPEC=" + RecordingInterpreter(std::string("printf '") + child.bytes +
                                                      "CHILD RAN'; sleep 0.3")},
                   {}, false);
    AwaitMenu(*s);
    s->Send("2");
    ASSERT_TRUE(s->WaitFor([&] { return RowWith(*s, "CHILD RAN") > 0; })) << s->ScreenDump();
    ASSERT_EQ(s->AltScreen(), child.alternate);
    ASSERT_TRUE(s->WaitFor([&] { return RowWith(*s, "CHILD RAN") == 0; })) << s->ScreenDump();
    AwaitMenu(*s);
    EXPECT_FALSE(s->AltScreen());
    ExpectScreen(*s, Menu());

    s->Send("3");
    ASSERT_EQ(s->WaitForExit(), 0);
    EXPECT_FALSE(s->AltScreen());
  }
}

}  // namespace
}  // namespace tavex::e2e
