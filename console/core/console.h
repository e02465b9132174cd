// The Console: the only way the programs reach the screen, the keyboard and the speaker.
// The operations are free functions working on one process-wide Console.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "console/base/text.h"
#include "console/keys/keys.h"
#include "console/screen/screen.h"

namespace tavex {

// What lies under the Console: the real terminal, or a double in tests.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Makes the terminal show the model (only what changed since the last call).
  virtual void Present(const Screen& screen) = 0;
  // Blocks until a key arrives. Keys the PC keyboard could not produce never come out.
  virtual Key WaitKey() = 0;
  virtual bool KeyWaiting() = 0;
  virtual void FlushKeys() = 0;
  virtual void Bell() = 0;
  // Hands the terminal to a child program as the shell had it, and takes it back;
  // Resume reports where the child left the cursor (1-based; 0 when unknown).
  virtual void Suspend() = 0;
  virtual void Resume(int& row, int& column) = 0;
  // Puts the terminal back exactly as it was found. Safe to call more than once.
  virtual void Restore() = 0;
  // True once the user or the system has asked the program to end (SIGTERM, SIGHUP, a hang-up);
  // the next key wait then ends it normally.
  virtual bool TerminationRequested() { return false; }
};

class ToneEngine;

class Console {
 public:
  Screen screen;
  Terminal* terminal = nullptr;
  ToneEngine* tones = nullptr;
};

// The process-wide Console. Tests point its terminal at a double.
Console& TheConsole();

// The Console's screen, with byte 7 connected to Beep.
Screen& ConsoleScreen();

void ClearScreen();
void SetCursor(int row, int column);
void SetColors(int foreground);
void SetColors(int foreground, int background);
void WriteText(const Text& text);
void WriteLine(const Text& text);
Text ReadKey();    // one byte; 0 for keys without a character
Key ReadRawKey();  // the key itself, for the line reader
// The next key if one is already waiting, through the same filter as ReadRawKey; nothing
// when none waits. Draws nothing.
std::optional<Key> ReadWaitingKey();
// Whether the program has been asked to end (SIGTERM, SIGHUP) while it was not waiting for a
// key, for example while a child program had the terminal.
bool TerminationRequested();
void Beep();  // waits for queued tones first
// Waits for one of `choices` (upper-case characters), taking keys upper-cased; any other key
// beeps and then calls `refused`, if given. Returns the key chosen.
char ReadChoice(std::string_view choices, const std::function<void()>& refused = {});
void Tone(int frequency, double duration_ticks);
void PresentScreen();  // draws what changed; done before every wait
[[noreturn]] void EndProgram();

}  // namespace tavex
