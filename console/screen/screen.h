// The 80x25 text screen as the programs see it. No terminal I/O here: the terminal back end
// draws this model, and tests inspect it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "console/base/text.h"

namespace tavex {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { kHidden, kUnderline, kHalfBlock };

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kScrollRows = 24;  // rows 1-24 scroll; row 25 is the status row

  // Operations the programs call; arguments out of range raise
  // FatalError(ErrorCode::kIllegalFunctionCall).
  void ClearScreen();
  void SetCursor(int row, int column);
  void SetColors(int foreground);
  void SetColors(int foreground, int background);
  void WriteText(const Text& text);
  void WriteLine(const Text& text);

  // The character rule: control bytes act, everything else is stored at the cursor.
  void WriteChar(std::uint8_t byte);
  void LineEnd();
  // Stores a byte as its glyph at the cursor (no control action), for echoed input. In the
  // line-full state it first ends the line, as a printable character does.
  void PutGlyph(std::uint8_t byte);
  // DOS teletype output, used for the fatal error report: CR, LF (scrolling all 25 rows at
  // the bottom), BEL and BS act; other bytes are stored and wrap at column 80.
  void WriteTeletype(std::uint8_t byte);

  // Key-label line on row 25, switched by Ctrl+T in the line reader.
  bool KeyLabelLine() const { return key_label_line_; }
  void SetKeyLabelLine(bool on);

  // Moves the cursor without any rule (the line reader's own positioning, and where a
  // started program left it). Row 1-25, column 1-81.
  void PlaceCursor(int row, int column);

  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  int Row() const { return row_; }
  int Column() const { return column_; }  // 81 while the line is full
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  std::uint8_t Attribute() const;

  CursorShape Cursor() const { return cursor_shape_; }
  void SetCursorShape(CursorShape shape) { cursor_shape_ = shape; }

  // Byte 7 in written text sounds the bell; the Console connects this to Beep.
  std::function<void()> bell;

 private:
  void ScrollUp(int last_row);
  void ScrollUp(int last_row, std::uint8_t fill);
  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  bool key_label_line_ = false;
  CursorShape cursor_shape_ = CursorShape::kHidden;
};

}  // namespace tavex
