#include "console/program/program.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "console/base/whole_files.h"
#include "console/files/data_files.h"
#include "console/sound/tone.h"
#include "console/tty/speaker.h"
#include "console/tty/tty_terminal.h"

namespace tavex {

namespace {

class SilentSpeaker : public Speaker {
 public:
  void Sound(int) override {}
  void Off() override {}
};

void WriteStandardOutput(std::string_view bytes) {
  (void)WriteAll(STDOUT_FILENO, bytes);  // a fault leaves nowhere to report it
}

// The ending must get to the terminal's Restore whatever fails on the way, and a failure
// while ending is not reported again.
template <typename F>
void Quietly(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

class Ending {
 public:
  Ending(std::string_view module, const ProgramSetting& setting)
      : module_(module), setting_(setting) {}

  // Report bytes go where standard output goes. On the terminal they pass through the
  // screen model with the teletype's rules, so the model keeps matching what is shown.
  void Emit(std::string_view bytes) {
    if (setting_.stdout_is_terminal) {
      Screen& screen = TheConsole().screen;
      for (const char c : bytes) screen.WriteTeletype(static_cast<std::uint8_t>(c));
      setting_.terminal.Present(screen);
    } else if (setting_.standard_output) {
      setting_.standard_output(bytes);
    }
  }

  void Report(int code, ErrorPlace place) {
    Quietly([&] { Emit("\r\n" + ReportLine(code, module_, place) + "\r\n"); });
  }

  void Break() {
    Quietly([&] { setting_.terminal.FlushKeys(); });
    Quietly([&] { Emit("*Break*"); });
  }

  void CloseFiles() {
    Quietly([] { CloseAllFiles(); });
  }

  // Only a key pressed after the pause ends the wait; Ctrl+C is an ordinary key here.
  void KeyWait() {
    if (!setting_.stdin_is_terminal || !setting_.stdout_is_terminal) return;
    // The prompt goes on the line right below the report: a report line has already ended
    // its line, "*Break*" has not.
    const bool line_started = TheConsole().screen.Column() != 1;
    Quietly([&] {
      Emit(line_started ? "\r\nHit any key to return to system"
                        : "Hit any key to return to system");
    });
    std::this_thread::sleep_for(setting_.pause);
    Quietly([&] {
      setting_.terminal.FlushKeys();
      setting_.terminal.WaitKey();
    });
    Quietly([&] { Emit("\r\n"); });
  }

  void PutBack() {
    Quietly([] {
      if (ToneEngine* tones = TheConsole().tones) tones->Stop();
    });
    Quietly([&] { setting_.terminal.Present(TheConsole().screen); });
    Quietly([&] { setting_.terminal.Restore(); });
  }

 private:
  std::string_view module_;
  const ProgramSetting& setting_;
};

}  // namespace

std::string ProgramNameOf(std::string_view module) {
  std::string name(module);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool IsControllingTerminal(int fd) {
  // tcgetsid succeeds only on the controlling terminal of our session, which is what
  // /dev/tty stands for.
  return ::isatty(fd) == 1 && ::tcgetsid(fd) != -1;
}

int PerformEnding(const ProgramEnd& end, std::string_view module, const ProgramSetting& setting) {
  Ending ending(module, setting);
  switch (end.kind) {
    case ProgramEnd::Kind::kNormal:
      ending.CloseFiles();
      break;
    case ProgramEnd::Kind::kFatal:
      ending.Report(end.code, end.place);
      ending.CloseFiles();
      ending.KeyWait();
      break;
    case ProgramEnd::Kind::kBreak:
      ending.Break();
      ending.CloseFiles();
      ending.KeyWait();
      break;
  }
  ending.PutBack();
  return 0;
}

int RunOnTerminal(std::string_view module, const std::function<void()>& body,
                  const ProgramSetting& setting) {
  ProgramEnd end;
  try {
    body();
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const std::bad_alloc&) {
    end = ProgramEnd{ProgramEnd::Kind::kFatal, 7, PlaceOf(SourcePlace::Here())};
  } catch (...) {
    end = ProgramEnd{ProgramEnd::Kind::kFatal, 51, PlaceOf(SourcePlace::Here())};
  }
  return PerformEnding(end, module, setting);
}

int RunProgram(std::string_view module, const std::function<void()>& body) {
  const bool stdin_is_terminal = IsControllingTerminal(STDIN_FILENO);
  const bool stdout_is_terminal = IsControllingTerminal(STDOUT_FILENO);
  Console& console = TheConsole();

  std::unique_ptr<Terminal> terminal;
  std::string problem = "the terminal cannot be set up";
  const std::string program = ProgramNameOf(module);
  Quietly([&] { terminal = OpenTerminal(console.screen, &problem, program); });
  if (!terminal) {
    WriteStandardOutput("\r\nError during run-time initialization\r\n");
    const std::string why = program + ": " + problem + "\n";
    (void)WriteAll(STDERR_FILENO, why);
    Quietly([] { CloseAllFiles(); });
    return kNoTerminalStatus;
  }
  console.terminal = terminal.get();

  std::unique_ptr<Speaker> speaker;
  Quietly([&] { speaker = OpenSpeaker(*terminal); });
  if (!speaker) speaker = std::make_unique<SilentSpeaker>();
  SteadyToneClock clock;

  int exit_code = 0;
  {
    ToneEngine tones(*speaker, clock);
    console.tones = &tones;
    const ProgramSetting setting{*terminal, stdin_is_terminal, stdout_is_terminal,
                                 WriteStandardOutput};
    exit_code = RunOnTerminal(module, body, setting);
    console.tones = nullptr;
  }
  console.terminal = nullptr;
  terminal->Restore();
  return exit_code;
}

}  // namespace tavex
