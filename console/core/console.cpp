#include "console/core/console.h"

#include "console/base/fatal.h"
#include "console/sound/tone.h"

namespace tavex {

namespace {

Terminal& TheTerminal() {
  Terminal* terminal = TheConsole().terminal;
  if (terminal == nullptr) FatalError(ErrorCode::kDeviceIoError);
  return *terminal;
}

// The one filter between the terminal and the program.
bool ReachesProgram(Key key) {
  return !IsWithheldChar(key.ch);
}

}  // namespace

Console& TheConsole() {
  static Console console;
  return console;
}

// Tests replace the whole Screen, so the bell is connected again on every use rather
// than once when the Console is made.
Screen& ConsoleScreen() {
  Screen& screen = TheConsole().screen;
  if (!screen.bell) screen.bell = [] { Beep(); };
  return screen;
}

void ClearScreen() {
  ConsoleScreen().ClearScreen();
}
void SetCursor(int row, int column) {
  ConsoleScreen().SetCursor(row, column);
}
void SetColors(int foreground) {
  ConsoleScreen().SetColors(foreground);
}
void SetColors(int foreground, int background) {
  ConsoleScreen().SetColors(foreground, background);
}
void WriteText(const Text& text) {
  ConsoleScreen().WriteText(text);
}
void WriteLine(const Text& text) {
  ConsoleScreen().WriteLine(text);
}

Key ReadRawKey() {
  PresentScreen();
  Terminal& terminal = TheTerminal();
  for (;;) {
    const Key key = terminal.WaitKey();
    if (ReachesProgram(key)) return key;
  }
}

std::optional<Key> ReadWaitingKey() {
  Terminal& terminal = TheTerminal();
  while (terminal.KeyWaiting()) {
    const Key key = terminal.WaitKey();
    if (ReachesProgram(key)) return key;
  }
  return std::nullopt;
}

bool TerminationRequested() {
  Terminal* terminal = TheConsole().terminal;
  return terminal != nullptr && terminal->TerminationRequested();
}

Text ReadKey() {
  return Text(1, static_cast<char>(ReadRawKey().ch));
}

void Beep() {
  Console& console = TheConsole();
  if (console.tones != nullptr) console.tones->WaitUntilIdle();
  PresentScreen();
  if (console.terminal != nullptr) console.terminal->Bell();
}

char ReadChoice(std::string_view choices, const std::function<void()>& refused) {
  for (;;) {
    const Text key = UpperCase(ReadKey());
    if (choices.find(key[0]) != std::string_view::npos) return key[0];
    Beep();
    if (refused) refused();
  }
}

void Tone(int frequency, double duration_ticks) {
  Console& console = TheConsole();
  if (console.tones != nullptr) {
    console.tones->Tone(frequency, duration_ticks);
  } else {
    TonePeriods(frequency, duration_ticks);
  }
}

void PresentScreen() {
  Console& console = TheConsole();
  if (console.terminal != nullptr) console.terminal->Present(ConsoleScreen());
}

void EndProgram() {
  throw ProgramEnd{ProgramEnd::Kind::kNormal, 0, {}};
}

}  // namespace tavex
