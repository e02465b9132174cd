#include "console/program/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <regex>
#include <string>

#include "console/base/end_request.h"
#include "console/sound/tone.h"
#include "console/testing/fake_terminal.h"

namespace tavex {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleFixture;
using testing::FakeTerminal;
using testing::TrimmedScreenRow;

const char* const kLocation = "[0-9A-F]{4}:[0-9A-F]{4}";

// Keys typed before the pause are flushed; this one is pressed after it.
class LateKeyTerminal : public FakeTerminal {
 public:
  void FlushKeys() override {
    FakeTerminal::FlushKeys();
    ++flushes;
    if (flushes == late_key_after_flush) Press(CharKey(3));  // Ctrl+C: an ordinary key here
  }
  int flushes = 0;
  int late_key_after_flush = 1;
};

class ProgramEnding : public ::testing::Test {
 protected:
  ProgramSetting Setting(bool stdin_is_terminal, bool stdout_is_terminal) {
    return ProgramSetting{terminal, stdin_is_terminal, stdout_is_terminal,
                          [this](std::string_view bytes) { output += bytes; }, 0ms};
  }
  int Run(void (*body)(), bool stdin_is_terminal, bool stdout_is_terminal,
          std::string_view module = "TAVFIND") {
    return RunOnTerminal(module, body, Setting(stdin_is_terminal, stdout_is_terminal));
  }

  testing::BasicConsoleFixture<LateKeyTerminal> fixture;
  LateKeyTerminal& terminal = fixture.terminal;
  std::string output;
};

struct ReportCase {
  int code;
  const char* message;
};

TEST(ProgramReport, LineForm) {
  const std::vector<ReportCase> cases = {
      {53, "File not found"},   {5, "Illegal function call"}, {62, "Input past end of file"},
      {1, "Unprintable error"}, {3, "Unprintable error"},     {255, "Unprintable error"}};
  for (const auto& c : cases) {
    const std::string line = ReportLine(c.code, "TAVFIND", PlaceOf(SourcePlace::Here()));
    EXPECT_TRUE(std::regex_match(
        line, std::regex(std::string(c.message) + " in module TAVFIND at address " + kLocation)))
        << line;
  }
}

// Only a fatal error comes back to the caller; the ends that a user or a signal asked for go on.
TEST(ProgramReport, CatchFatalErrorHandsBackOnlyFatalErrors) {
  const auto fault = CatchFatalError([] { FatalError(ErrorCode::kFileNotFound); });
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->code, 53);
  EXPECT_FALSE(CatchFatalError([] {}).has_value());
  const std::function<void()> ends[] = {[] { EndProgram(); }, [] { BreakProgram(); },
                                        [] {
                                          RequestEnd();
                                          EndIfRequested();
                                        }};
  for (const auto& end : ends) {
    EXPECT_THROW(CatchFatalError(end), ProgramEnd);
  }
  ForgetEndRequests();
}

TEST_F(ProgramEnding, RedirectedOutputGetsReportWithoutKeyWait) {
  terminal.Type("k");
  fixture.screen().SetCursor(3, 6);
  EXPECT_EQ(Run([] { FatalError(ErrorCode::kFileNotFound); }, true, false), 0);
  EXPECT_TRUE(std::regex_match(
      output, std::regex(std::string("\r\nFile not found in module TAVFIND at address ") +
                         kLocation + "\r\n")))
      << output;
  EXPECT_EQ(terminal.keys.size(), 1u);  // no flush, no wait
  EXPECT_EQ(fixture.RowText(4), std::string(80, ' '));
  EXPECT_EQ(fixture.screen().Row(), 3);
  EXPECT_EQ(fixture.screen().Column(), 6);
  EXPECT_EQ(terminal.restores, 1);
}

TEST_F(ProgramEnding, TerminalShowsReportThenWaitsForLateKey) {
  fixture.screen().SetCursor(3, 1);
  fixture.screen().WriteText("Counting");
  terminal.Type("ab");  // typed ahead
  EXPECT_EQ(Run([] { FatalError(ErrorCode::kFileNotFound); }, true, true), 0);
  EXPECT_TRUE(output.empty());
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 3), "Counting");
  EXPECT_TRUE(std::regex_match(
      TrimmedScreenRow(fixture.screen(), 4),
      std::regex(std::string("File not found in module TAVFIND at address ") + kLocation)))
      << fixture.RowText(4);
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 5), "Hit any key to return to system");
  EXPECT_EQ(fixture.screen().Row(), 6);
  EXPECT_EQ(fixture.screen().Column(), 1);
  EXPECT_EQ(terminal.flushed, 2);
  EXPECT_TRUE(terminal.keys.empty());  // the late key ended the wait
  EXPECT_GE(terminal.presents, 1);
  EXPECT_EQ(terminal.restores, 1);
}

TEST_F(ProgramEnding, BreakShowsRightAfterTheLine) {
  terminal.late_key_after_flush = 2;  // the break flushes first, then the key wait does
  fixture.screen().SetCursor(10, 1);
  fixture.screen().WriteText("Search for name? abc");
  terminal.Type("xyz");
  EXPECT_EQ(Run([] { BreakProgram(); }, true, true), 0);
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 10), "Search for name? abc*Break*");
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 11), "Hit any key to return to system");
  EXPECT_EQ(terminal.flushed, 3);
  EXPECT_TRUE(terminal.keys.empty());
}

TEST_F(ProgramEnding, BreakToRedirectedOutput) {
  EXPECT_EQ(Run([] { BreakProgram(); }, true, false), 0);
  EXPECT_EQ(output, "*Break*");
}

TEST_F(ProgramEnding, RedirectedInputShowsReportWithoutKeyWait) {
  terminal.Type("k");
  Run([] { FatalError(static_cast<ErrorCode>(1)); }, false, true);
  EXPECT_THAT(fixture.RowText(2), ::testing::StartsWith("Unprintable error in module TAVFIND"));
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 3), "");
  EXPECT_EQ(terminal.keys.size(), 1u);
}

TEST_F(ProgramEnding, ReportOnBottomRowScrollsWholeScreen) {
  fixture.screen().SetCursor(25, 1);
  fixture.screen().WriteText("status");
  fixture.screen().SetCursor(25, 7);
  Run([] { FatalError(ErrorCode::kInputPastEndOfFile, SourcePlace::Here()); }, false, true);
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 23), "status");
  EXPECT_THAT(fixture.RowText(24), ::testing::StartsWith("Input past end of file in module"));
  EXPECT_EQ(fixture.screen().Row(), 25);
}

TEST_F(ProgramEnding, NormalEndWritesNothingAndRestores) {
  fixture.screen().WriteText("menu");
  terminal.Type("k");
  EXPECT_EQ(Run([] { EndProgram(); }, true, true), 0);
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 1), "menu");
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 2), "");
  EXPECT_EQ(terminal.keys.size(), 1u);
  EXPECT_EQ(terminal.restores, 1);
  EXPECT_TRUE(output.empty());
}

TEST_F(ProgramEnding, EscapedExceptionsAreReported) {
  Run([] { throw std::bad_alloc(); }, true, false, "TAVMENU");
  EXPECT_THAT(output, ::testing::StartsWith("\r\nOut of memory in module TAVMENU at address "));
  output.clear();
  Run([] { throw std::runtime_error("lost"); }, true, false, "TAVMENU");
  EXPECT_THAT(output, ::testing::StartsWith("\r\nInternal error in module TAVMENU"));
  EXPECT_EQ(terminal.restores, 2);
}

// SIGTERM during the key wait ends it; the terminal is still put back.
class TerminatedTerminal : public LateKeyTerminal {
 public:
  Key WaitKey() override { throw ProgramEnd{ProgramEnd::Kind::kNormal, 0, {}}; }
};

TEST(ProgramEndingSignals, TerminationDuringKeyWaitStillRestores) {
  testing::BasicConsoleFixture<TerminatedTerminal> fixture;
  TerminatedTerminal& terminal = fixture.terminal;
  std::string output;
  const ProgramSetting setting{terminal, true, true, [&](std::string_view b) { output += b; }, 0ms};
  EXPECT_EQ(RunOnTerminal(
                "TAVFIND", [] { FatalError(ErrorCode::kFileNotFound); }, setting),
            0);
  EXPECT_EQ(TrimmedScreenRow(fixture.screen(), 3), "Hit any key to return to system");
  EXPECT_EQ(fixture.screen().Row(), 4);
  EXPECT_EQ(terminal.restores, 1);
}

TEST_F(ProgramEnding, TonesStopAtTheEnd) {
  class Silent : public Speaker {
   public:
    void Sound(int) override {}
    void Off() override {}
  } speaker;
  SteadyToneClock clock;
  ToneEngine engine(speaker, clock);
  TheConsole().tones = &engine;
  Run(
      [] {
        Tone(500, 100);  // five and a half seconds
        EndProgram();
      },
      true, true);
  EXPECT_FALSE(engine.Running());
  TheConsole().tones = nullptr;
}

}  // namespace
}  // namespace tavex

namespace tavex {
namespace {

TEST(ProgramStart, PipesAndFilesAreNotTheTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(IsControllingTerminal(fds[0]));
  EXPECT_FALSE(IsControllingTerminal(fds[1]));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(IsControllingTerminal(-1));
}

TEST(ProgramStart, ControllingTerminalIsRecognised) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_name = ::ptsname(master);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A new session whose controlling terminal is the pty; another terminal is not it.
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(2);
    const int other = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(other);
    ::unlockpt(other);
    const int other_slave = ::open(::ptsname(other), O_RDWR | O_NOCTTY);
    ::_exit(IsControllingTerminal(slave) && !IsControllingTerminal(other_slave) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavex
