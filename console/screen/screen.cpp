#include "console/screen/screen.h"

#include <algorithm>
#include <string>

#include "console/base/fatal.h"

namespace tavex {

namespace {

constexpr int kStatusRow = Screen::kRows;
constexpr int kFullColumn = Screen::kCols + 1;
constexpr int kKeyLabels = 10;
constexpr int kKeyLabelWidth = 8;

// The bytes that act instead of being shown when written.
bool ActsOnTheScreen(std::uint8_t byte) {
  return byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31);
}

}  // namespace

std::uint8_t Screen::Attribute() const {
  int attr = (foreground_ & 0x0F) | ((background_ & 0x07) << 4);
  if (foreground_ >= 16) attr |= 0x80;
  return static_cast<std::uint8_t>(attr);
}

void Screen::ClearScreen() {
  const Cell blank{' ', Attribute()};
  for (auto& row : cells_) row.fill(blank);
  if (key_label_line_) SetKeyLabelLine(true);
  row_ = 1;
  column_ = 1;
}

void Screen::SetCursor(int row, int column) {
  if (row < 1 || row > kRows || (row == kStatusRow && key_label_line_))
    FatalError(ErrorCode::kIllegalFunctionCall);
  if (column < 1 || column > kCols) FatalError(ErrorCode::kIllegalFunctionCall);
  row_ = row;
  column_ = column;
}

void Screen::SetColors(int foreground) {
  SetColors(foreground, background_);
}

void Screen::SetColors(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    FatalError(ErrorCode::kIllegalFunctionCall);
  foreground_ = foreground;
  background_ = background;
}

void Screen::WriteText(const Text& text) {
  if (text.empty()) return;  // never a line end
  const std::size_t room = static_cast<std::size_t>(kFullColumn - column_);
  if (column_ != 1 && (text.size() > room || text.size() >= 256)) LineEnd();
  // The common case, a plain text that fits behind the cursor, is one copy into the row.
  if (text.size() <= static_cast<std::size_t>(kFullColumn - column_) &&
      std::none_of(text.begin(), text.end(),
                   [](char c) { return ActsOnTheScreen(static_cast<std::uint8_t>(c)); })) {
    const std::uint8_t attr = Attribute();
    Cell* cell = &cells_[row_ - 1][column_ - 1];
    for (const char c : text) *cell++ = Cell{static_cast<std::uint8_t>(c), attr};
    column_ += static_cast<int>(text.size());
    return;
  }
  for (const char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

void Screen::WriteLine(const Text& text) {
  WriteText(text);
  LineEnd();
}

void Screen::WriteChar(std::uint8_t byte) {
  const bool status_row = row_ == kStatusRow;
  switch (byte) {
    case 7:
      if (bell) bell();
      return;
    case 9:
      do {
        PutGlyph(' ');
      } while ((column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      LineEnd();
      return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12:
      ClearScreen();
      return;
    case 28:
      if (column_ < kCols) {
        ++column_;
      } else if (!status_row && row_ < kScrollRows) {
        ++row_;
        column_ = 1;
      }
      return;
    case 29:
      if (column_ > 1) {
        --column_;
      } else if (!status_row && row_ > 1) {
        --row_;
        column_ = kCols;
      }
      return;
    case 30:
      if (!status_row && row_ > 1) --row_;
      return;
    case 31:
      if (!status_row && row_ < kScrollRows) ++row_;
      return;
    default:
      PutGlyph(byte);
      return;
  }
}

// At column 81 the glyph first ends the line, exactly as a printable character does, so
// echoed input wraps to column 1 of the next row (scrolling rows 1-24 from row 24).
void Screen::PutGlyph(std::uint8_t byte) {
  if (column_ == kFullColumn) LineEnd();
  cells_[row_ - 1][column_ - 1] = Cell{byte, Attribute()};
  ++column_;
}

void Screen::LineEnd() {
  column_ = 1;
  if (row_ < kScrollRows) {
    ++row_;
    return;
  }
  row_ = kScrollRows;
  ScrollUp(kScrollRows);
}

// The BIOS teletype keeps no line-full state: it wraps as soon as column 80 is written,
// and it writes only the character, so the report takes the colours already on the screen.
void Screen::WriteTeletype(std::uint8_t byte) {
  const auto next_row = [this] {
    if (row_ < kRows) {
      ++row_;
    } else {
      // As the BIOS does, the new line takes the colours of the cell under the cursor.
      ScrollUp(kRows, cells_[row_ - 1][std::min(column_, kCols) - 1].attr);
    }
  };
  switch (byte) {
    case 7:
      if (bell) bell();
      return;
    case 8:
      if (column_ > 1) column_ = column_ > kCols ? kCols - 1 : column_ - 1;
      return;
    case 10:
      next_row();
      return;
    case 13:
      column_ = 1;
      return;
    default:
      if (column_ > kCols) {
        column_ = 1;
        next_row();
      }
      cells_[row_ - 1][column_ - 1].ch = byte;
      if (++column_ > kCols) {
        column_ = 1;
        next_row();
      }
      return;
  }
}

void Screen::SetKeyLabelLine(bool on) {
  key_label_line_ = on;
  auto& status = cells_[kStatusRow - 1];
  status.fill(Cell{' ', Attribute()});
  if (!on) return;
  for (int key = 1; key <= kKeyLabels; ++key) {
    const std::string number = std::to_string(key);
    const int start = (key - 1) * kKeyLabelWidth;
    for (std::size_t i = 0; i < number.size(); ++i) {
      status[start + i].ch = static_cast<std::uint8_t>(number[i]);
    }
  }
}

void Screen::PlaceCursor(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kFullColumn)
    FatalError(ErrorCode::kIllegalFunctionCall);
  row_ = row;
  column_ = column;
}

void Screen::ScrollUp(int last_row) {
  ScrollUp(last_row, Attribute());
}

void Screen::ScrollUp(int last_row, std::uint8_t fill) {
  for (int r = 0; r + 1 < last_row; ++r) cells_[r] = cells_[r + 1];
  cells_[last_row - 1].fill(Cell{' ', fill});
}

}  // namespace tavex
