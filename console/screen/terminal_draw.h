// What to send a terminal so that it shows the screen model: the difference against what
// it already shows, with the fewest cursor moves and attribute changes. Writes into a
// string; the terminal back end sends that string in one write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/screen/screen.h"

namespace tavex {

// The terminal's capability strings. The back end fills them from terminfo; tests fill
// them by hand. An empty string or function means the terminal lacks the capability.
struct TerminalCapabilities {
  std::function<std::string(int row, int column)> move;  // cup, 0-based
  std::function<std::string(int color)> foreground;      // setaf
  std::function<std::string(int color)> background;      // setab
  std::function<std::string(int style)> cursor_style;    // Ss (DECSCUSR)
  std::function<std::string(int count)> erase_run;       // ech: blanks without moving
  std::string clear;                                     // clear (also homes the cursor)
  std::string reset;                                     // sgr0
  std::string bold;
  std::string blink;
  std::string reverse;             // rev, else smso: the highlight of a terminal without colour
  std::string hide_cursor;         // civis
  std::string show_cursor;         // cnorm
  std::string reset_cursor_style;  // Se
  std::string acs_on;              // smacs
  std::string acs_off;             // rmacs
  std::string line_drawing_chars;  // acsc: pairs of line-drawing name and character to send
  // cnorm puts the terminal's own cursor shape back (the Linux console's does), so a shape
  // goes after it.
  bool show_cursor_resets_style = false;
  int colors = 8;
  bool utf8 = true;
  bool auto_margin = true;           // am
  bool wrap_glitch = true;           // xenl: after the last column the cursor waits
  bool clear_in_background = false;  // bce: a clear paints the cells in the current background
};

// The part of the screen model that is drawn.
struct Frame {
  std::array<std::array<Cell, Screen::kCols>, Screen::kRows> cells{};
  int row = 1;     // 1-based
  int column = 1;  // 1-81
  CursorShape cursor = CursorShape::Hidden;
  static Frame Of(const Screen& screen);
};

// The terminal colour for a PC colour (0-15) on a terminal with this many colours.
int TerminalColor(int pc_color, int colors);

// Whether a cell of this attribute is a highlight that a terminal without colour shows in
// reverse video: a light background (a card's highlighted field), or red on black (the
// highlighted choice and the prompts); the programs use red for nothing else.
bool IsMonochromeHighlight(std::uint8_t attr);

// The DECSCUSR style for a cursor shape: blinking underline, or blinking block for the
// half block the terminal cannot show.
int CursorStyle(CursorShape shape);

inline constexpr const char kWindowTooSmall[] =
    "Please make this window at least 80 columns wide and 25 rows high.";

class TerminalDraw {
 public:
  explicit TerminalDraw(TerminalCapabilities caps);

  // The window's size; a change makes the next Draw start again from a clear terminal.
  void SetWindowSize(int rows, int columns);
  // Forgets what the terminal shows, so the next Draw clears it and draws everything.
  void Forget();
  // Forgets the cursor's shape as well: the terminal was someone else's meanwhile.
  void ForgetModes() {
    Forget();
    cursor_style_.reset();
  }
  // Appends what makes the terminal show the frame.
  void Draw(const Frame& frame, std::string& out);
  // Appends what gives the terminal back with its own attributes and a visible cursor of
  // its usual shape at (row, column), 1-based. Forgets what the terminal shows.
  void Release(int row, int column, std::string& out);
  // The same bytes for a moment when what the terminal has been sent cannot be trusted (a
  // crash may come in the middle of a draw): every setting Release puts back is put back,
  // changed or not. Changes nothing.
  void AppendEmergencyRelease(int row, int column, std::string& out) const;
  // Appends what hides the cursor (the state a program starts in).
  void HideCursor(std::string& out);
  // The window is smaller than the screen: Draw shows only the notice.
  bool WindowTooSmall() const {
    return window_rows_ < Screen::kRows || window_columns_ < Screen::kCols;
  }

  const TerminalCapabilities& Capabilities() const { return caps_; }

 private:
  void MoveTo(int row, int column, std::string& out);
  void SetAttribute(std::uint8_t attr, std::string& out);
  void ResetAttributes(std::string& out);
  void AppendRelease(int row, int column, bool every_setting, std::string& out) const;
  // The bytes of a glyph, and whether they go in the line-drawing set.
  std::string GlyphOf(std::uint8_t ch, bool& line_drawing) const;
  void PutGlyph(std::uint8_t ch, std::string& out);
  void DrawNotice(std::string& out);
  // The colours to clear in so that the clear itself paints most of the frame's blanks.
  std::optional<std::uint8_t> FillAttribute(const Frame& frame) const;
  // Whether clearing and drawing the frame anew sends less than its changes would, where most
  // of the screen changes: a screen cleared in other colours (every blank changed) is one
  // clear again.
  bool ClearingIsShorter(const Frame& frame) const;
  // Whether a blank of this attribute can be painted by an erase, on this terminal.
  bool Erasable(std::uint8_t attr) const;
  // Erases the blanks from (row, column) on when that is shorter than writing them; returns
  // how many cells it took care of (0: none).
  int EraseRun(const Frame& frame, int row, int column, std::string& out);

  TerminalCapabilities caps_;
  std::array<char, 128> acs_map_{};
  int window_rows_ = Screen::kRows;
  int window_columns_ = Screen::kCols;

  // What the terminal shows. No value: unknown, clear and draw everything.
  std::optional<std::array<std::array<Cell, Screen::kCols>, Screen::kRows>> shown_;
  bool notice_shown_ = false;
  // The terminal's cursor (0-based), when known.
  bool cursor_known_ = false;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  // Whether a cursor address has gone out since the last Draw began.
  bool moved_ = false;
  // The terminal's current attribute, when known.
  bool attr_known_ = false;
  std::uint8_t attr_ = 0;
  bool bold_on_ = false;
  bool blink_on_ = false;
  bool reverse_on_ = false;
  bool acs_on_ = false;
  // The terminal's cursor visibility and shape; unknown at first.
  std::optional<bool> cursor_visible_;
  std::optional<int> cursor_style_;
};

}  // namespace tavex
