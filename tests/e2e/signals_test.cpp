// Requests to end and to stop, answered by the real programs wherever they are busy, with the
// terminal given back as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kRecord = "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n";
// A fraction of a second, with room for a loaded machine.
constexpr milliseconds kPromptly(1000);

// Keypad transmit mode, as the bytes up to `end` of the output leave it.
bool KeypadOn(const PtySession& s, std::size_t end = std::string::npos) {
  const std::string bytes = s.Output().substr(0, end);
  const auto on = bytes.rfind("\033[?1h");
  const auto off = bytes.rfind("\033[?1l");
  return on != std::string::npos && (off == std::string::npos || off < on);
}

// The terminal exactly as it was found: modes, a visible cursor of its usual shape, keypad off.
void ExpectGivenBack(const PtySession& s, const termios& fresh,
                     std::size_t end = std::string::npos) {
  ExpectModes(s.SlaveTermios(), fresh);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Cursor(), CursorShape::kBlock);
  EXPECT_FALSE(KeypadOn(s, end));
}

class SignalsTest : public ProgramTest {
 public:
  SignalsTest() : ProgramTest("tavex-signals") {}
  ~SignalsTest() override {
    session_.reset();
    if (writer_ >= 0) close(writer_);
  }

  using ProgramTest::dir_;
  using ProgramTest::WriteFile;
  // names.dat as a FIFO whose writer (this test) never writes.
  void MakeSilentFifo() {
    ASSERT_EQ(mkfifo((dir_ / "names.dat").c_str(), 0644), 0);
    writer_ = open((dir_ / "names.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer_, 0);
  }

  PtySession& Start(std::vector<std::string> argv, std::vector<std::string> extra_env = {}) {
    extra_env.insert(extra_env.begin(), "TAVEX_LPT1=file:" + (dir_ / "printer.out").string());
    return ProgramTest::Start(Options(std::move(argv), extra_env));
  }

  int writer_ = -1;
};

struct BusyCase {
  const char* name;
  int signal;
  // Makes the files and brings tavfind to where it is busy.
  std::function<void(SignalsTest&)> files;
  std::function<void(PtySession&)> keys;
};

TEST_F(SignalsTest, AnsweredPromptlyWhereverTavfindIsBusy) {
  const termios fresh = FreshModes();
  auto to_the_envelope = [](PtySession& s) {
    ASSERT_NO_FATAL_FAILURE(ToCard(s, "mary"));
    s.Send("p");
  };
  auto endless = [](SignalsTest& t) { fs::create_symlink("/dev/zero", t.dir_ / "names.dat"); };
  auto fifo = [](SignalsTest& t) { t.MakeSilentFifo(); };
  auto tall_envelope = [](SignalsTest& t) {
    t.WriteFile("names.dat", kRecord);
    t.WriteFile("env.dat", "PROPORTIONAL\r\n16777215\r\n40\r\n");
  };
  const BusyCase cases[] = {
      {"counting an endless names.dat", SIGTERM, endless, {}},
      {"counting an endless names.dat", SIGHUP, endless, {}},
      {"reading a FIFO that gives nothing", SIGTERM, fifo, {}},
      {"reading a FIFO that gives nothing", SIGHUP, fifo, {}},
      {"printing 16777215 empty lines", SIGTERM, tall_envelope, to_the_envelope},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", signal " << c.signal);
    session_.reset();
    if (writer_ >= 0) close(writer_), writer_ = -1;
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove(e.path());
    c.files(*this);
    PtySession& s = Start({ProgramPath("tavfind")});
    if (c.keys) c.keys(s);
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_FALSE(s.Exited()) << s.ScreenDump();
    s.Signal(c.signal);
    // It ends as EndProgram does: exit code 0, no report, the terminal put back.
    ASSERT_EQ(s.WaitForExit(kPromptly), 0) << s.ScreenDump();
    s.Pump();
    EXPECT_EQ(s.ScreenDump().find("in module"), std::string::npos) << s.ScreenDump();
    ExpectGivenBack(s, fresh);
  }
}

TEST_F(SignalsTest, BreakWhileASourceGivesNothingEndsWithTheBreakReport) {
  MakeSilentFifo();
  PtySession& s = Start({ProgramPath("tavfind")});
  std::this_thread::sleep_for(milliseconds(300));
  s.Signal(SIGINT);
  ASSERT_TRUE(
      s.WaitFor([&] { return s.ScreenDump().find("*Break*") != std::string::npos; }, kPromptly))
      << s.ScreenDump();
  ASSERT_TRUE(s.WaitFor([&] {
    return s.ScreenDump().find("Hit any key to return to system") != std::string::npos;
  })) << s.ScreenDump();
  std::this_thread::sleep_for(milliseconds(800));  // keys during the report's pause are dropped
  s.Send("x");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// A shell with job control runs the program; a stop gives the terminal back exactly as the
// shell had it, a continue takes it again and draws the screen anew.
TEST_F(SignalsTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  const termios fresh = FreshModes();
  WriteFile("names.dat", kRecord);
  PtySession& s = Start({ProbePath("job_shell"), ProgramPath("tavfind")});
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-F -->")) << s.ScreenDump();
  s.Send("a");
  // The line reader's prompt: the cursor shows, as an underline.
  ASSERT_TRUE(s.WaitForText(12, 2, "Enter a Name")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorVisible(); })) << s.ScreenDump();
  const pid_t job = s.ForegroundGroup();
  ASSERT_GT(job, 0);
  ASSERT_NE(job, s.Pid());

  kill(-job, SIGTSTP);
  ASSERT_TRUE(
      s.WaitFor([&] { return s.Output().find("[stopped]") != std::string::npos; }, kPromptly))
      << s.ScreenDump();
  ExpectGivenBack(s, fresh, s.Output().find("[stopped]"));

  s.Send("\r");  // fg
  ASSERT_TRUE(s.WaitFor([&] {
    return s.HasText(12, 2, "Enter a Name") &&
           s.ScreenDump().find("[stopped]") == std::string::npos;
  })) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  EXPECT_EQ(s.SlaveTermios().c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_TRUE(KeypadOn(s));
  EXPECT_EQ(s.Cursor(), CursorShape::kUnderline);
  EXPECT_EQ(s.CursorRow(), 12);

  // And it goes on as before.
  s.Send("mary\r");
  ASSERT_TRUE(s.WaitForText(8, 25, "Mary Jones")) << s.ScreenDump();
  kill(-job, SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 0);
  ExpectGivenBack(s, fresh);
}

}  // namespace
}  // namespace tavex::e2e
