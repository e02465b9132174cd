// The real terminal back end, run in a child process on a pseudo-terminal: the test plays
// the terminal (reads what the child sends, types keys, answers cursor reports).
#include "console/tty/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/tty/speaker.h"

namespace tavex {
namespace {

using std::chrono::milliseconds;

// What the child reports back, one line at a time.
int g_report_fd = -1;
void Report(const std::string& line) {
  const std::string s = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(g_report_fd, s.data(), s.size());
}

std::string KeyName(Key k) {
  return k.ch != 0 ? "ch" + std::to_string(k.ch) : "scan" + std::to_string(k.scan);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class PtyChild {
 public:
  // Runs body in a child whose controlling terminal is a new pseudo-terminal.
  explicit PtyChild(const std::function<void()>& body, const char* term = "xterm-256color") {
    int report[2];
    if (::pipe(report) != 0) std::abort();
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::close(report[0]);
      g_report_fd = report[1];
      ::setenv("TERM", term, 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      try {
        body();
      } catch (const ProgramEnd& end) {
        Report("ended " + std::to_string(static_cast<int>(end.kind)));
      }
      Report("done");
      ::_exit(0);
    }
    ::close(report[1]);
    report_ = report[0];
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    ::fcntl(report_, F_SETFL, O_NONBLOCK);
  }
  ~PtyChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(report_);
  }

  // Waits for the child's next report line, meanwhile collecting what it sends the
  // terminal and answering cursor position requests.
  std::string NextReport(milliseconds timeout = milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto nl = reports_.find('\n'); nl != std::string::npos) {
        std::string line = reports_.substr(0, nl);
        reports_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "(timeout)";
      pollfd fds[2] = {{master_, POLLIN, 0}, {report_, POLLIN, 0}};
      ::poll(fds, 2, static_cast<int>(left.count()));
      Pump();
    }
  }

  void Type(const std::string& bytes) {
    [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Waits for the child to end and collects the last of what it sent.
  int Finish() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    Pump();
    return status;
  }
  // The terminal's modes, as the program left them.
  int Modes(termios& modes) const { return ::tcgetattr(master_, &modes); }

  std::string output;  // everything the child sent the terminal
  // The answers to the child's cursor position requests, in turn; the last one repeats.
  std::vector<std::string> cursor_reports = {"\x1b[5;7R"};

 private:
  void Pump() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) {
      const std::size_t before = output.size();
      output.append(buf, static_cast<std::size_t>(n));
      for (std::size_t at = output.find("\x1b[6n", before > 3 ? before - 3 : 0);
           at != std::string::npos; at = output.find("\x1b[6n", at + 1)) {
        if (at + 4 > before) {
          Type(cursor_reports[std::min(answered_++, cursor_reports.size() - 1)]);
        }
      }
    }
    while ((n = ::read(report_, buf, sizeof buf)) > 0)
      reports_.append(buf, static_cast<std::size_t>(n));
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  std::string reports_;
  std::size_t answered_ = 0;
};

TEST(TtyTerminal, RawModeWhileOpenAndEverythingPutBackAfter) {
  PtyChild child([] {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    Screen screen;
    auto terminal = OpenTerminal(screen);
    if (!terminal) return Report("no terminal");
    termios raw{};
    ::tcgetattr(STDIN_FILENO, &raw);
    const bool is_raw = !(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) &&
                        !(raw.c_iflag & (IXON | ICRNL)) && !(raw.c_oflag & OPOST);
    Report(is_raw ? "raw" : "not raw");
    Report("cursor " + std::to_string(screen.Row()) + "," + std::to_string(screen.Column()));
    terminal->Restore();
    terminal->Restore();  // twice is harmless
    termios after{};
    ::tcgetattr(STDIN_FILENO, &after);
    Report(SameModes(before, after) ? "modes back" : "modes changed");
  });
  EXPECT_EQ(child.NextReport(), "raw");
  // The model's cursor starts where the terminal's stands.
  EXPECT_EQ(child.NextReport(), "cursor 5,7");
  EXPECT_EQ(child.NextReport(), "modes back");
  EXPECT_EQ(child.NextReport(), "done");
  child.Finish();
  const std::string& out = child.output;
  EXPECT_EQ(out.find("\x1b[?1h\x1b="), 0u) << "keypad mode first";
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[?12l\x1b[?25h\x1b[?1l\x1b>")) << "cursor shown, keypad back";
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << "never the alternate screen";
}

TEST(TtyTerminal, KeysFromTheTerminal) {
  PtyChild child([] {
    Screen screen;
    auto terminal = OpenTerminal(screen);
    Report("ready");
    for (int i = 0; i < 8; ++i) Report(KeyName(terminal->WaitKey()));
  });
  ASSERT_EQ(child.NextReport(), "ready");
  child.Type(
      "\x1bOD"
      "a\x03\r\x7f");
  EXPECT_EQ(child.NextReport(), "scan75");
  EXPECT_EQ(child.NextReport(), "ch97");
  EXPECT_EQ(child.NextReport(), "ch3");  // Ctrl+C is a key, not a signal
  EXPECT_EQ(child.NextReport(), "ch13");
  EXPECT_EQ(child.NextReport(), "ch8");
  // A lone Esc is Esc once the short wait is over.
  const auto start = std::chrono::steady_clock::now();
  child.Type("\x1b");
  EXPECT_EQ(child.NextReport(), "ch27");
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
  child.Type("\x1bx\xc3\xa9");
  EXPECT_EQ(child.NextReport(), "scan45");
  EXPECT_EQ(child.NextReport(), "ch130");
}

TEST(TtyTerminal, KeysTypedBeforeTheProgramIsReadyAreKept) {
  PtyChild child([] {
    ::usleep(200000);
    Screen screen;
    auto terminal = OpenTerminal(screen);
    Report(KeyName(terminal->WaitKey()));
  });
  child.Type("2");
  EXPECT_EQ(child.NextReport(), "ch50");
}

TEST(TtyTerminal, InterruptSignalIsCtrlBreakAfterTheKeysTypedBefore) {
  PtyChild child([] {
    Screen screen;
    auto terminal = OpenTerminal(screen);
    Report("ready");
    Report(KeyName(terminal->WaitKey()));
    Report(KeyName(terminal->WaitKey()));
    Report(terminal->KeyWaiting() ? "more" : "empty");
  });
  ASSERT_EQ(child.NextReport(), "ready");
  child.Type("z");
  EXPECT_EQ(child.NextReport(), "ch122");
  child.Signal(SIGINT);
  EXPECT_EQ(child.NextReport(), "scan0");
  EXPECT_EQ(child.NextReport(), "empty");
  EXPECT_EQ(child.NextReport(), "done");
}

TEST(TtyTerminal, TerminationSignalsEndTheKeyWaitNormally) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    PtyChild child([] {
      Screen screen;
      auto terminal = OpenTerminal(screen);
      Report("ready");
      try {
        terminal->WaitKey();
      } catch (const ProgramEnd& end) {
        Report(terminal->TerminationRequested() ? "requested" : "not requested");
        throw;
      }
    });
    ASSERT_EQ(child.NextReport(), "ready");
    child.Signal(sig);
    EXPECT_EQ(child.NextReport(), "requested");
    EXPECT_EQ(child.NextReport(), "ended 0");
    EXPECT_EQ(child.NextReport(), "done");
    child.Finish();
    // The terminal was put back on the way out.
    EXPECT_TRUE(child.output.ends_with("\x1b[?1l\x1b>"));
  }
}

TEST(TtyTerminal, ExitWithoutRestoreStillPutsTheTerminalBack) {
  PtyChild child([] {
    static termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    // Registered first, so it runs after the terminal's own handler.
    std::atexit([] {
      termios after{};
      ::tcgetattr(STDIN_FILENO, &after);
      Report(SameModes(before, after) ? "modes back" : "modes changed");
    });
    static Screen screen;
    static std::unique_ptr<Terminal> terminal;
    terminal = OpenTerminal(screen);
    terminal.release();  // never destroyed: only the exit handler can put things back
    std::exit(0);
  });
  EXPECT_EQ(child.NextReport(), "modes back");
}

TEST(TtyTerminal, CrashStillPutsTheTerminalBack) {
  PtyChild child([] {
    static Screen screen;
    static std::unique_ptr<Terminal> terminal = OpenTerminal(screen);
    terminal->Present(screen);
    Report("drawn");
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::raise(SIGSEGV);
  });
  EXPECT_EQ(child.NextReport(), "drawn");
  const int status = child.Finish();
  // Killed by the signal, or reported by a sanitizer that had the signal first.
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(child.output.find("\x1b[?12l\x1b[?25h\x1b[?1l\x1b>"), std::string::npos);
  termios modes{};
  ASSERT_EQ(child.Modes(modes), 0);
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
}

TEST(TtyTerminal, SuspendGivesTheShellsModesAndResumeFindsTheCursor) {
  PtyChild child([] {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    Screen screen;
    auto terminal = OpenTerminal(screen);
    terminal->Present(screen);
    Report("drawn");
    terminal->Suspend();
    termios during{};
    ::tcgetattr(STDIN_FILENO, &during);
    Report(SameModes(before, during) ? "shell modes" : "raw modes");
    int row = 0, column = 0;
    terminal->Resume(row, column);
    Report("at " + std::to_string(row) + "," + std::to_string(column));
    terminal->Present(screen);
    Report("drawn again");
  });
  child.cursor_reports = {"\x1b[5;7R", "\x1b[12;34R"};
  EXPECT_EQ(child.NextReport(), "drawn");
  EXPECT_EQ(child.NextReport(), "shell modes");
  EXPECT_EQ(child.NextReport(), "at 12,34");
  EXPECT_EQ(child.NextReport(), "drawn again");
  child.Finish();
  // Everything is drawn again after the child program, from a cleared terminal.
  const std::size_t resumed = child.output.rfind("\x1b[6n");
  EXPECT_NE(child.output.find("\x1b[H\x1b[2J", resumed), std::string::npos);
}

struct ResumeCase {
  const char* name;
  std::string answer;  // what the terminal sends for the questions after the child
  bool leaves_alternate;
  std::string at;  // where the menu then finds the cursor
};

// After a child the alternate screen is left unless the terminal says it is off (tmux does
// not answer at all), and the scrolling region and origin mode are put back in any case.
TEST(TtyTerminal, ResumeTakesBackTheNormalScreenAndTheWholeWindow) {
  const ResumeCase cases[] = {
      {"no answer to the mode question", "\x1b[12;34R", true, "at 3,4"},
      {"both modes off", "\x1b[?1049;2$y\x1b[?1047;2$y\x1b[12;34R", false, "at 12,34"},
      {"modes not known to the terminal", "\x1b[?1049;0$y\x1b[?1047;0$y\x1b[12;34R", false,
       "at 12,34"},
      {"alternate screen on", "\x1b[?1049;1$y\x1b[?1047;2$y\x1b[12;34R", true, "at 3,4"},
      {"only one mode answered", "\x1b[?1049;2$y\x1b[12;34R", true, "at 3,4"},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child([] {
      Screen screen;
      auto terminal = OpenTerminal(screen);
      terminal->Present(screen);
      terminal->Suspend();
      Report("child runs");
      int row = 0, column = 0;
      terminal->Resume(row, column);
      Report("at " + std::to_string(row) + "," + std::to_string(column));
    });
    child.cursor_reports = {"\x1b[5;7R", c.answer, "\x1b[3;4R"};
    ASSERT_EQ(child.NextReport(), "child runs");
    EXPECT_EQ(child.NextReport(), c.at);
    child.Finish();
    // From the question after the child on.
    const std::size_t asked = child.output.find("\x1b[?1049$p");
    ASSERT_NE(asked, std::string::npos);
    const std::string after = child.output.substr(asked);
    EXPECT_EQ(after.find("\x1b[?1049l") != std::string::npos, c.leaves_alternate) << after;
    const std::size_t region = after.find("\x1b[?6l\x1b[1;30r");
    EXPECT_NE(region, std::string::npos) << "origin mode off, the region the whole window";
    if (!c.leaves_alternate) {
      EXPECT_NE(after.find("\x1b[12;34H", region), std::string::npos) << "cursor put back";
    }
  }
}

TEST(TtyTerminal, KeysTypedWhileTheCursorIsAskedForAreKept) {
  PtyChild child([] {
    Screen screen;
    auto terminal = OpenTerminal(screen);
    terminal->Present(screen);
    terminal->Suspend();
    int row = 0, column = 0;
    terminal->Resume(row, column);
    Report("at " + std::to_string(row) + "," + std::to_string(column));
    Report(KeyName(terminal->WaitKey()));
    Report(KeyName(terminal->WaitKey()));
  });
  // Ctrl+F3 in xterm's form and the cursor report look the same: the one asked for is the
  // report, the one after it a key.
  child.cursor_reports = {"\x1b[5;7R", "x\x1b[?1049;2$y\x1b[?1047;2$y\x1b[1;5R\x1b[1;5R"};
  EXPECT_EQ(child.NextReport(), "at 1,5");
  EXPECT_EQ(child.NextReport(), "ch120");
  EXPECT_EQ(child.NextReport(), "scan96");
}

TEST(TtyTerminal, UnknownXtermTypeStandsInAsXterm256ColorSaidOnce) {
  PtyChild child(
      [] {
        Screen screen;
        auto terminal = OpenTerminal(screen, nullptr, "tavfind");
        Report(terminal ? std::string("opened as ") + std::getenv("TERM") : "none");
      },
      "xterm-nosuchthing");
  EXPECT_EQ(child.NextReport(), "opened as xterm-256color");
  child.Finish();
  const std::string notice =
      "tavfind: TERM=xterm-nosuchthing is not known on this machine; using xterm-256color "
      "instead\r\n";
  ASSERT_NE(child.output.find(notice), std::string::npos) << child.output;
  EXPECT_EQ(child.output.find(notice), 0u) << "before anything is drawn";
  EXPECT_EQ(child.output.find(notice, 1), std::string::npos);
}

TEST(TtyTerminal, ResizeWhileWaitingRedraws) {
  PtyChild child([] {
    Screen screen;
    auto terminal = OpenTerminal(screen);
    terminal->Present(screen);
    Report("drawn");
    Report(KeyName(terminal->WaitKey()));
  });
  ASSERT_EQ(child.NextReport(), "drawn");
  const std::size_t mark = child.output.size();
  child.Resize(20, 60);
  for (int i = 0; i < 100 && child.output.find("Please make", mark) == std::string::npos; ++i) {
    child.NextReport(milliseconds(20));
  }
  EXPECT_NE(child.output.find("Please make this window", mark), std::string::npos);
  // A key typed while only the notice shows is dropped; one typed after is the next key.
  child.Type("k");
  EXPECT_EQ(child.NextReport(milliseconds(300)), "(timeout)");
  child.Resize(25, 80);
  child.NextReport(milliseconds(200));  // time for the redraw at the larger size
  child.Type("j");
  EXPECT_EQ(child.NextReport(), "ch106");
}

TEST(TtyTerminal, ResizeWhileBusyIsDrawnAtTheNextPresent) {
  PtyChild child([] {
    Screen screen;
    auto terminal = OpenTerminal(screen);
    terminal->Present(screen);
    Report("drawn");
    ::usleep(300000);  // the window changes meanwhile
    terminal->Present(screen);
    Report("drawn again");
  });
  ASSERT_EQ(child.NextReport(), "drawn");
  child.Resize(20, 60);
  EXPECT_EQ(child.NextReport(), "drawn again");
  child.Finish();
  EXPECT_NE(child.output.find("Please make this window"), std::string::npos);
}

TEST(TtyTerminal, NoTerminalToSetUp) {
  PtyChild child(
      [] {
        Screen screen;
        std::string problem;
        Report(OpenTerminal(screen, &problem) ? "opened" : problem);
      },
      "no-such-terminal");
  EXPECT_EQ(child.NextReport(),
            "the terminal type TERM=no-such-terminal is not known on this machine (it has no "
            "terminfo entry for it): install that terminal's terminfo entry, or start with a "
            "type this machine knows, for example TERM=xterm-256color");
  child.Finish();
  EXPECT_EQ(child.output, "") << "nothing sent to a terminal that is not set up";
}

TEST(TtyTerminal, SpeakerOnAPseudoTerminalRingsTheBell) {
  PtyChild child([] {
    Screen screen;
    auto terminal = OpenTerminal(screen);
    auto speaker = OpenSpeaker(*terminal);
    speaker->Sound(500);
    speaker->Sound(0);  // a silent tone rings nothing
    speaker->Off();
    terminal->Restore();
  });
  EXPECT_EQ(child.NextReport(), "done");
  child.Finish();
  EXPECT_EQ(std::count(child.output.begin(), child.output.end(), '\a'), 1);
}

}  // namespace
}  // namespace tavex
