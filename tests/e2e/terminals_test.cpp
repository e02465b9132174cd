// The programs at the edges of the terminal: command-line answers that need none, an unknown
// terminal type or none at all, a terminal without colour, a slow names.dat, and keys that a
// slow link cuts in pieces.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "console/testing/test_text.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::Slurp;

const char* const kThree =
    "John Smith,1 Main St,Springfield,IL,62701\r\n"
    "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n"
    "Ann Blacksmith,3 Elm Rd,Peoria,IL,61602\r\n";

// The programs, and whether this build has them.
std::vector<std::string> Programs() {
  std::vector<std::string> names;
  for (const char* name : {"tavmenu", "tavfind", "tavkey", "tavex", "tavex-envelope"}) {
    if (std::filesystem::exists(ProgramPath(name))) names.push_back(name);
  }
  return names;
}

class CommandLineTest : public ProgramTest, public ::testing::WithParamInterface<std::string> {
 protected:
  CommandLineTest() : ProgramTest("terminals-e2e") {}
};

// --help and --version are answered on standard output, the terminal left alone.
TEST_P(CommandLineTest, HelpAndVersionWithoutTouchingTheTerminal) {
  const std::string program = GetParam();
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const termios before = FreshModes();
    PtySession& s = Start(Options({ProgramPath(program), option}));
    ASSERT_EQ(s.WaitForExit(), 0) << s.ScreenDump();
    EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << s.Output();
    ExpectModes(s.SlaveTermios(), before);
    if (option == "--version") {
      EXPECT_THAT(s.Output(), ::testing::MatchesRegex(program + " [0-9]+\\.[0-9]+\\.[0-9]+\r\n"));
    } else {
      EXPECT_THAT(s.Output(), HasSubstr(program));
      EXPECT_THAT(s.Output(), HasSubstr("--version"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineTest, ::testing::ValuesIn(Programs()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// The full-screen programs, and tavex, which starts the menu.
class NoTerminalTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  NoTerminalTest() : ProgramTest("terminals-e2e") {
    WriteFile("names.dat", kThree);
    WriteFile("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  }
  std::vector<std::string> Argv() const {
    if (std::string(GetParam()) == "tavex") return {ProgramPath("tavex"), "-C", dir_.path()};
    return {ProgramPath(GetParam())};
  }
};

// An unknown terminal type: said with what to do, standard error, status 1.
TEST_P(NoTerminalTest, UnknownTerminalTypeIsAFailureSaidPlainly) {
  SessionOptions options = Options(Argv(), {"TERM=no-such-terminal"});
  options.stdout_path = dir_.File("stdout");
  PtySession& s = Start(options);
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_THAT(s.Output(), HasSubstr("TERM=no-such-terminal is not known on this machine"));
  EXPECT_THAT(s.Output(), HasSubstr("install that terminal's terminfo entry"));
  EXPECT_THAT(s.Output(), HasSubstr("TERM=xterm-256color"));
  EXPECT_EQ(Slurp(dir_.File("stdout")), "\r\nError during run-time initialization\r\n");
}

// No controlling terminal at all (a job started from cron or a service).
TEST_P(NoTerminalTest, NoTerminalAtAllIsAFailureSaidPlainly) {
  std::string command = "cd '" + dir_.path() + "' && setsid -w";
  for (const std::string& a : Argv()) command += " '" + a + "'";
  command += " </dev/null >'" + dir_.File("out") + "' 2>'" + dir_.File("err") + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(Slurp(dir_.File("err")), HasSubstr("there is no terminal to run on (/dev/tty"));
  EXPECT_THAT(Slurp(dir_.File("out")), HasSubstr("Error during run-time initialization"));
}

// xterm-kitty on a machine without kitty's entry: xterm-256color stands in, said once on
// standard error before the screen, and the program runs.
TEST_P(NoTerminalTest, AnXtermTypeNotKnownHereRunsAsXterm256Color) {
  PtySession& s = Start(Options(Argv(), {"TERM=xterm-kitty"}));
  const std::string notice = "TERM=xterm-kitty is not known on this machine; using xterm-256color";
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("\x1b[?25l") != std::string::npos; }))
      << s.Output();
  EXPECT_LT(s.Output().find(notice), s.Output().find("\x1b[?25l")) << s.Output();
  std::this_thread::sleep_for(300ms);
  s.Pump();
  EXPECT_EQ(s.Output().find(notice), s.Output().rfind(notice)) << "said once";
}

INSTANTIATE_TEST_SUITE_P(Programs, NoTerminalTest,
                         ::testing::Values("tavmenu", "tavfind", "tavkey", "tavex"),
                         [](const auto& info) { return std::string(info.param); });

class TerminalsTest : public ProgramTest {
 protected:
  TerminalsTest() : ProgramTest("terminals-e2e") {}
};

// TAVFIND clears the screen first, then counts: a names.dat that comes slowly (a FIFO) shows
// the cleared screen meanwhile, not the screen before.
TEST_F(TerminalsTest, TheCountScreenShowsWhileASlowNamesFileIsCounted) {
  const std::string fifo = dir_.File("names.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::this_thread::sleep_for(2000ms);
    (void)!::write(fd, kThree, std::strlen(kThree));
    written = true;
    ::close(fd);
  });
  PtySession& s = Start(
      Options({"/bin/sh", "-c", "printf 'THE SCREEN BEFORE'; exec " + ProgramPath("tavfind")}));
  ASSERT_TRUE(s.WaitForText(1, 1, "THE SCREEN BEFORE"));
  const bool cleared = s.WaitFor([&] { return s.RowText(1) == std::string(80, ' '); }, 1800ms);
  const bool before_the_data = !written;
  EXPECT_TRUE(cleared) << s.ScreenDump();
  EXPECT_TRUE(before_the_data) << "the clear came only with the menu";
  EXPECT_EQ(s.Cell(1, 1).bg, 0);
  writer.join();
  // The FIFO cannot be read twice: the category menu appears, counted, and a search ends.
  EXPECT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
}

// Without colour (vt100) the card's highlighted field is in reverse video, and the rest of the
// card is not.
TEST_F(TerminalsTest, WithoutColourTheHighlightedFieldIsInReverseVideo) {
  WriteFile("names.dat", kThree);
  WriteFile("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  PtySession& s = Start(Options({ProgramPath("tavfind")}, {"TERM=vt100"}));
  ToCard(s, "mary");
  ASSERT_TRUE(s.HasText(8, 5, "Name:               Mary Jones")) << s.ScreenDump();
  for (int c = 5; c < 5 + 30; ++c) EXPECT_TRUE(s.Cell(8, c).reverse) << "column " << c;
  for (int c = 5; c < 5 + 30; ++c) EXPECT_FALSE(s.Cell(9, c).reverse) << "column " << c;
  EXPECT_FALSE(s.Cell(15, 5).reverse);
  EXPECT_THAT(s.Output(), HasSubstr("\x1b[7m"));
  EXPECT_FALSE(std::regex_search(s.Output(), std::regex("\x1b\\[[34][0-9]"))) << "no colour";
}

// A key sequence that a slow link delivers in two pieces 60 ms apart is still the key; a lone
// Esc still acts, after the escape wait.
TEST_F(TerminalsTest, KeysCutByASlowLinkAndALoneEscAtThePrompt) {
  WriteFile("names.dat", kThree);
  PtySession& s = Start(Options({ProgramPath("tavfind")}));
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
  s.Send("a");
  ASSERT_TRUE(s.WaitForText(12, 2, "Enter a Name")) << s.ScreenDump();
  s.Send("mxy");
  ASSERT_TRUE(s.WaitFor([&] { return s.RowText(12).find("mxy") != std::string::npos; }));
  const int column = 1 + static_cast<int>(s.RowText(12).find("mxy"));
  // Left, cut after the ESC; then Delete, cut inside: "mxy" becomes "my".
  s.Send("\x1b");
  std::this_thread::sleep_for(60ms);
  s.Send("[D");
  s.Send("\x1b[D\x1b[3");
  std::this_thread::sleep_for(60ms);
  s.Send("~");
  ASSERT_TRUE(s.WaitForText(12, column, "my ")) << s.ScreenDump();
  // Esc alone clears the reply once the wait has passed.
  const auto pressed = std::chrono::steady_clock::now();
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitFor([&] { return !s.HasText(12, column, "my"); })) << s.ScreenDump();
  const auto took = std::chrono::steady_clock::now() - pressed;
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 1000ms);
  RecordProperty(
      "esc_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// rxvt-unicode's own forms at the search prompt: Alt+F1, Ctrl+F1 and Shift+F11 are keys the
// line editor beeps at, Alt+Left one it ignores; none of them touches the reply.
TEST_F(TerminalsTest, RxvtUnicodeKeysAtThePrompt) {
  WriteFile("names.dat", kThree);
  PtySession& s = Start(Options({ProgramPath("tavfind")}, {"TERM=rxvt-unicode"}));
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
  s.Send("a");
  ASSERT_TRUE(s.WaitForText(12, 2, "Enter a Name")) << s.ScreenDump();
  s.Send("ab");
  ASSERT_TRUE(s.WaitFor([&] { return s.RowText(12).find("ab") != std::string::npos; }));
  const std::string row = s.RowText(12);
  const struct {
    const char* name;
    const char* bytes;
    int bells;
  } keys[] = {
      {"alt+f1", "\x1b\x1b[11~", 1},
      {"alt+left", "\x1b\x1b[D", 0},
      {"ctrl+f1", "\x1b[11^", 1},
      {"shift+f11", "\x1b[23$", 1},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    const int before = s.Bells();
    s.Send(key.bytes);
    s.Send("\x1b[2~\x1b[2~");  // Ins twice: a key that answers, so the one before is done
    ASSERT_TRUE(s.WaitForStable(200ms));
    EXPECT_EQ(s.Bells() - before, key.bells);
    EXPECT_EQ(s.RowText(12), row);
  }
}

}  // namespace
}  // namespace tavex::e2e
