#include "console/screen/terminal_draw.h"

#include <algorithm>

#include "console/base/cp437.h"

namespace tavex {

namespace {

// The PC text palette.
constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colour order (blue first) to ANSI order (red first).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint32_t Xterm256Rgb(int index) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index < 232) {
    const int i = index - 16;
    return (kLevels[i / 36] << 16) | (kLevels[(i / 6) % 6] << 8) | kLevels[i % 6];
  }
  const int grey = 8 + 10 * (index - 232);
  return (grey << 16) | (grey << 8) | grey;
}

// Nearest of the fixed colours 16-255; 0-15 follow the terminal's theme, so they are not used.
int NearestXterm256(std::uint32_t rgb) {
  int best = 16;
  long best_distance = -1;
  for (int i = 16; i < 256; ++i) {
    const std::uint32_t c = Xterm256Rgb(i);
    long d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const long delta = static_cast<long>((rgb >> shift) & 0xFF) - ((c >> shift) & 0xFF);
      d += delta * delta;
    }
    if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
  }
  return best;
}

}  // namespace

Frame Frame::Of(const Screen& screen) {
  Frame f;
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) f.cells[r][c] = screen.At(r + 1, c + 1);
  }
  f.row = screen.Row();
  f.column = screen.Column();
  f.cursor = screen.Cursor();
  return f;
}

int TerminalColor(int pc_color, int colors) {
  pc_color &= 15;
  if (colors > 256) {
    // A direct-colour terminal takes the colour itself; below 8 it would read an ANSI
    // number, so black goes as the nearest colour above that.
    return std::max<int>(kPalette[pc_color], 0x010101);
  }
  if (colors == 256) {
    static const auto table = [] {
      std::array<int, 16> t{};
      for (int i = 0; i < 16; ++i) t[i] = NearestXterm256(kPalette[i]);
      return t;
    }();
    return table[pc_color];
  }
  if (colors >= 16) return kAnsi[pc_color & 7] + (pc_color & 8);
  return kAnsi[pc_color & 7];
}

bool IsMonochromeHighlight(std::uint8_t attr) {
  return (attr & 0x70) != 0 || (attr & 0x07) == 4;
}

int CursorStyle(CursorShape shape) {
  switch (shape) {
    case CursorShape::kUnderline:
      return 3;
    case CursorShape::kHalfBlock:
      return 1;
    case CursorShape::kHidden:
      break;
  }
  return 0;
}

TerminalDraw::TerminalDraw(TerminalCapabilities caps) : caps_(std::move(caps)) {
  const std::string& acsc = caps_.line_drawing_chars;
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto name = static_cast<unsigned char>(acsc[i]);
    const auto sent = static_cast<unsigned char>(acsc[i + 1]);
    // Only printable characters go to the terminal, even from its own table.
    if (name < 128 && sent >= 0x20 && sent < 0x7F) acs_map_[name] = static_cast<char>(sent);
  }
}

void TerminalDraw::SetWindowSize(int rows, int columns) {
  if (rows == window_rows_ && columns == window_columns_) return;
  window_rows_ = rows;
  window_columns_ = columns;
  notice_shown_ = false;
  Forget();
}

void TerminalDraw::Forget() {
  shown_.reset();
  cursor_known_ = false;
  attr_known_ = false;
  cursor_visible_.reset();
}

void TerminalDraw::ResetAttributes(std::string& out) {
  if (acs_on_) out += caps_.acs_off;
  out += caps_.reset;
  acs_on_ = false;
  bold_on_ = false;
  blink_on_ = false;
  reverse_on_ = false;
  attr_known_ = false;
}

void TerminalDraw::SetAttribute(std::uint8_t attr, std::string& out) {
  if (attr_known_ && attr == attr_) return;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  const bool bold = caps_.colors < 16 && fg >= 8;
  // Without colour a highlight would otherwise be plain text among bold.
  const bool reverse = caps_.colors < 8 && !caps_.reverse.empty() && IsMonochromeHighlight(attr);
  bool colors_known = attr_known_;
  const int old_fg = attr_ & 0x0F;
  const int old_bg = (attr_ >> 4) & 0x07;
  // Bold, blink and reverse have no terminfo string of their own to switch them off.
  if (!attr_known_ || (blink_on_ && !blink) || (bold_on_ && !bold) || (reverse_on_ && !reverse)) {
    ResetAttributes(out);
    colors_known = false;
  }
  if (blink && !blink_on_) out += caps_.blink, blink_on_ = true;
  if (bold && !bold_on_) out += caps_.bold, bold_on_ = true;
  if (reverse && !reverse_on_) out += caps_.reverse, reverse_on_ = true;
  if (caps_.colors >= 8) {
    const int fg_color = TerminalColor(fg, caps_.colors);
    const int bg_color = TerminalColor(bg, caps_.colors);
    if ((!colors_known || fg_color != TerminalColor(old_fg, caps_.colors)) && caps_.foreground) {
      out += caps_.foreground(fg_color);
    }
    if ((!colors_known || bg_color != TerminalColor(old_bg, caps_.colors)) && caps_.background) {
      out += caps_.background(bg_color);
    }
  }
  attr_ = attr;
  attr_known_ = true;
}

std::string TerminalDraw::GlyphOf(std::uint8_t ch, bool& line_drawing) const {
  std::string s;
  line_drawing = false;
  if (caps_.utf8) {
    AppendCp437AsUtf8(ch, s);
  } else if (ch >= 0x20 && ch < 0x7F) {
    s += static_cast<char>(ch);
  } else if (ch == 0) {
    s += ' ';
  } else if (const char name = Cp437LineDrawing(ch);
             name != 0 && !caps_.acs_on.empty() && acs_map_[static_cast<unsigned char>(name)]) {
    s += acs_map_[static_cast<unsigned char>(name)];
    line_drawing = true;
  } else {
    s += '?';
  }
  return s;
}

void TerminalDraw::PutGlyph(std::uint8_t ch, std::string& out) {
  bool line_drawing;
  const std::string glyph = GlyphOf(ch, line_drawing);
  if (line_drawing != acs_on_) {
    out += line_drawing ? caps_.acs_on : caps_.acs_off;
    acs_on_ = line_drawing;
  }
  out += glyph;
  ++cursor_column_;
  // In the last column the terminal's cursor may wait to wrap: where it is, is not certain.
  if (cursor_column_ >= window_columns_) cursor_known_ = false;
}

void TerminalDraw::MoveTo(int row, int column, std::string& out) {
  if (cursor_known_ && row == cursor_row_ && column == cursor_column_) return;
  const std::string move = caps_.move(row, column);
  // A few cells forward on the same row: sending again what they show is cheaper.
  if (cursor_known_ && shown_ && attr_known_ && row == cursor_row_ && column > cursor_column_) {
    std::string gap;
    bool fits = true;
    for (int c = cursor_column_; c < column && fits; ++c) {
      const Cell& cell = (*shown_)[row][c];
      bool line_drawing;
      gap += GlyphOf(cell.ch, line_drawing);
      fits = cell.attr == attr_ && line_drawing == acs_on_ && gap.size() < move.size();
    }
    if (fits) {
      out += gap;
      cursor_column_ = column;
      return;
    }
  }
  out += move;
  moved_ = true;
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalDraw::DrawNotice(std::string& out) {
  if (cursor_visible_ != false) out += caps_.hide_cursor;
  cursor_visible_ = false;
  ResetAttributes(out);
  out += caps_.clear;
  if (window_columns_ > 1) {
    out.append(kWindowTooSmall,
               std::min<std::size_t>(sizeof kWindowTooSmall - 1, window_columns_ - 1));
  }
  shown_.reset();
  cursor_known_ = false;
  notice_shown_ = true;
}

bool TerminalDraw::Erasable(std::uint8_t attr) const {
  // An erased cell neither blinks nor is bold.
  const bool bold = caps_.colors < 16 && (attr & 0x08) != 0;
  return caps_.clear_in_background && caps_.colors >= 8 && (attr & 0x80) == 0 && !bold;
}

std::optional<std::uint8_t> TerminalDraw::FillAttribute(const Frame& frame) const {
  // A clear paints the whole window: outside the frame it must keep the terminal's colours.
  if (window_rows_ != Screen::kRows || window_columns_ != Screen::kCols) return std::nullopt;
  std::array<int, 256> blanks{};
  for (const auto& row : frame.cells) {
    for (const Cell& cell : row) {
      if (cell.ch == ' ') ++blanks[cell.attr];
    }
  }
  std::optional<std::uint8_t> best;
  for (int attr = 0; attr < 256; ++attr) {
    if (blanks[attr] == 0 || !Erasable(static_cast<std::uint8_t>(attr))) continue;
    if (!best || blanks[attr] > blanks[*best]) best = static_cast<std::uint8_t>(attr);
  }
  return best;
}

bool TerminalDraw::ClearingIsShorter(const Frame& frame) const {
  const std::optional<std::uint8_t> fill = FillAttribute(frame);
  if (!fill) return false;
  int changed = 0;
  int painted = 0;  // cells a clear in the fill colours leaves to be written
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      const Cell& cell = frame.cells[r][c];
      if (cell != (*shown_)[r][c]) ++changed;
      if (cell.ch != ' ' || cell.attr != *fill) ++painted;
    }
  }
  // Only where most of the screen changes: a clear shows as a flash.
  return painted < changed && changed > Screen::kRows * Screen::kCols / 2;
}

int TerminalDraw::EraseRun(const Frame& frame, int row, int column, std::string& out) {
  const Cell first = frame.cells[row][column];
  if (!caps_.erase_run || first.ch != ' ' || !Erasable(first.attr)) return 0;
  // Up to the last blank that changes: the blanks after it are shown already.
  int end = column + 1;
  for (int c = column + 1; c < Screen::kCols && frame.cells[row][c] == first; ++c) {
    if ((*shown_)[row][c] != first) end = c + 1;
  }
  const int count = end - column;
  const std::string erase = caps_.erase_run(count);
  if (erase.size() >= static_cast<std::size_t>(count)) return 0;
  MoveTo(row, column, out);
  SetAttribute(first.attr, out);
  out += erase;
  // The cursor stays where it was; the cells are blank whatever they showed.
  for (int c = column; c < end; ++c) (*shown_)[row][c] = first;
  return count;
}

void TerminalDraw::Draw(const Frame& frame, std::string& out) {
  if (window_rows_ < Screen::kRows || window_columns_ < Screen::kCols) {
    if (!notice_shown_) DrawNotice(out);
    return;
  }
  if (notice_shown_) {
    notice_shown_ = false;
    shown_.reset();
  }
  std::string body;
  moved_ = false;
  if (shown_ && ClearingIsShorter(frame)) shown_.reset();
  bool all = !shown_.has_value();
  if (all) {
    const std::optional<std::uint8_t> fill = FillAttribute(frame);
    if (fill) {
      SetAttribute(*fill, body);
    } else {
      ResetAttributes(body);
    }
    body += caps_.clear;
    moved_ = true;
    cursor_known_ = true;
    cursor_row_ = 0;
    cursor_column_ = 0;
    shown_.emplace();
    if (fill) {
      for (auto& row : *shown_) row.fill(Cell{' ', *fill});
      all = false;
    }
  }
  // Writing the bottom right cell of a window just that big would scroll it.
  const bool last_cell_scrolls = caps_.auto_margin && !caps_.wrap_glitch &&
                                 window_rows_ == Screen::kRows && window_columns_ == Screen::kCols;
  auto& shown = *shown_;
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      const Cell& cell = frame.cells[r][c];
      if (!all && shown[r][c] == cell) continue;
      if (const int erased = EraseRun(frame, r, c, body); erased > 0) {
        c += erased - 1;
        continue;
      }
      shown[r][c] = cell;
      if (last_cell_scrolls && r == Screen::kRows - 1 && c == Screen::kCols - 1) continue;
      MoveTo(r, c, body);
      SetAttribute(cell.attr, body);
      PutGlyph(cell.ch, body);
    }
  }
  // Cells written where the cursor stands need no hiding: the cursor only moves on with them.
  if (moved_ && cursor_visible_ != false) {
    out += caps_.hide_cursor;
    cursor_visible_ = false;
  }
  out += body;
  if (frame.cursor != CursorShape::kHidden) {
    const int row = std::clamp(frame.row, 1, Screen::kRows);
    const int column = std::clamp(frame.column, 1, Screen::kCols);
    MoveTo(row - 1, column - 1, out);
    const bool show = cursor_visible_ != true;
    if (show && caps_.show_cursor_resets_style) {
      out += caps_.show_cursor;
      cursor_style_.reset();
    }
    const int style = CursorStyle(frame.cursor);
    if (caps_.cursor_style && cursor_style_ != style) {
      out += caps_.cursor_style(style);
      cursor_style_ = style;
    }
    if (show && !caps_.show_cursor_resets_style) out += caps_.show_cursor;
    cursor_visible_ = true;
  } else if (cursor_visible_ != false) {
    out += caps_.hide_cursor;
    cursor_visible_ = false;
  }
}

void TerminalDraw::AppendRelease(int row, int column, bool every_setting, std::string& out) const {
  if (every_setting || acs_on_) out += caps_.acs_off;
  out += caps_.reset;
  if (caps_.move) {
    out +=
        caps_.move(std::clamp(row, 1, Screen::kRows) - 1, std::clamp(column, 1, Screen::kCols) - 1);
  }
  if (every_setting || cursor_style_) out += caps_.reset_cursor_style;
  out += caps_.show_cursor;
}

void TerminalDraw::Release(int row, int column, std::string& out) {
  AppendRelease(row, column, false, out);
  acs_on_ = false;
  bold_on_ = false;
  blink_on_ = false;
  reverse_on_ = false;
  cursor_style_.reset();
  Forget();
}

void TerminalDraw::AppendEmergencyRelease(int row, int column, std::string& out) const {
  AppendRelease(row, column, true, out);
}

void TerminalDraw::HideCursor(std::string& out) {
  out += caps_.hide_cursor;
  cursor_visible_ = false;
}

}  // namespace tavex
