// A terminal double for tests: keys come from a script, presents and bells are counted.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/base/fatal.h"
#include "console/core/console.h"

namespace tavex::testing {

// Thrown when the code under test asks for a key the test did not give. Not a
// std::exception, so that nothing the programs catch can mistake it for a fault of theirs,
// and a test that catches it catches nothing else.
struct OutOfKeys {};

// Runs body until the program ends (the ending is handed back) or the keys run out (nothing).
inline std::optional<ProgramEnd> RunUntilEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end;
  } catch (const OutOfKeys&) {
  }
  return std::nullopt;
}

class FakeTerminal : public Terminal {
 public:
  void Present(const Screen&) override { ++presents; }
  Key WaitKey() override {
    if (keys.empty()) throw OutOfKeys{};
    const Key k = keys.front();
    keys.pop_front();
    return k;
  }
  bool KeyWaiting() override { return !keys.empty(); }
  void FlushKeys() override {
    flushed += static_cast<int>(keys.size());
    keys.clear();
  }
  void Bell() override { ++bells; }
  void Suspend() override { ++suspends; }
  void Resume(int& row, int& column) override {
    row = resume_row;
    column = resume_column;
  }
  void Restore() override { ++restores; }

  // Queues the bytes of a text as character keys.
  void Type(const std::string& text) {
    for (const char c : text) keys.push_back(CharKey(static_cast<std::uint8_t>(c)));
  }
  void Press(Key k) { keys.push_back(k); }

  std::deque<Key> keys;
  int presents = 0;
  int bells = 0;
  int flushed = 0;
  int suspends = 0;
  int restores = 0;
  int resume_row = 0;
  int resume_column = 0;
};

// Keeps the screen as it was at every key wait, so each screen a program showed can be looked
// at afterwards.
class RecordingTerminal : public FakeTerminal {
 public:
  Key WaitKey() override {
    waits.push_back(TheConsole().screen);
    return FakeTerminal::WaitKey();
  }
  // The first screen shown at a key wait whose row holds the text; null when none did.
  const Screen* Showing(int row, const std::string& text) const;

  std::vector<Screen> waits;
};

// A row of a screen as text (bytes of columns 1-80), for comparing with expected rows.
inline std::string ScreenRow(const Screen& screen, int row) {
  std::string s;
  for (int c = 1; c <= Screen::kCols; ++c) s += static_cast<char>(screen.At(row, c).ch);
  return s;
}

// The same without the blanks at its end.
inline std::string TrimmedScreenRow(const Screen& screen, int row) {
  std::string s = ScreenRow(screen, row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

inline const Screen* RecordingTerminal::Showing(int row, const std::string& text) const {
  for (const Screen& s : waits) {
    if (TrimmedScreenRow(s, row).find(text) != std::string::npos) return &s;
  }
  return nullptr;
}

// A row as written: the text from column 1, padded with blanks to 80 columns. A longer
// text is kept whole, so it matches no row.
inline std::string Padded(std::string text) {
  if (text.size() < Screen::kCols) text.resize(Screen::kCols, ' ');
  return text;
}

// Gives a test a fresh Console on a terminal double (a FakeTerminal or one made from it, built
// from the arguments) and puts the old terminal back after.
template <typename Double>
class BasicConsoleFixture {
 public:
  template <typename... Args>
  explicit BasicConsoleFixture(Args&&... args)
      : terminal(std::forward<Args>(args)...), saved_(TheConsole().terminal) {
    TheConsole().screen = Screen{};
    TheConsole().terminal = &terminal;
  }
  ~BasicConsoleFixture() { TheConsole().terminal = saved_; }
  BasicConsoleFixture(const BasicConsoleFixture&) = delete;
  BasicConsoleFixture& operator=(const BasicConsoleFixture&) = delete;

  Screen& screen() { return TheConsole().screen; }
  std::string RowText(int row) const { return ScreenRow(TheConsole().screen, row); }

  Double terminal;

 private:
  Terminal* saved_;
};

using ConsoleFixture = BasicConsoleFixture<FakeTerminal>;

}  // namespace tavex::testing
