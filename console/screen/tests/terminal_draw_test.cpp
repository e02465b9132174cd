#include "console/screen/terminal_draw.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/base/cp437.h"

namespace tavex {
namespace {

std::string Csi(const std::string& body) {
  return "\x1b[" + body;
}

// ANSI strings, as terminfo gives them for xterm.
TerminalCapabilities AnsiCapabilities(int colors = 256, bool utf8 = true) {
  TerminalCapabilities caps;
  // Rows and columns come in counted from 0 and go out counted from 1: row 6, column 10 gives
  // 7;11H.
  caps.move = [](int r, int c) {
    return Csi(std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H");
  };
  // The indexed form is used whatever the number of colours, so the eight-colour tests expect
  // 38;5;n as well, and MiniTerminal finds the index in the third parameter.
  caps.foreground = [](int n) { return Csi("38;5;" + std::to_string(n) + "m"); };
  caps.background = [](int n) { return Csi("48;5;" + std::to_string(n) + "m"); };
  caps.cursor_style = [](int n) { return Csi(std::to_string(n) + " q"); };
  caps.erase_run = [](int n) { return Csi(std::to_string(n) + "X"); };
  caps.clear = Csi("H") + Csi("2J");
  caps.reset = Csi("0m");
  caps.bold = Csi("1m");
  caps.blink = Csi("5m");
  caps.hide_cursor = Csi("?25l");
  caps.show_cursor = Csi("?25h");
  // Differs from the shapes the tests expect for Underline (3) and HalfBlock (1), so a reset can
  // be told from a frame's own shape.
  caps.reset_cursor_style = Csi("2 q");
  caps.acs_on = "\x1b(0";
  caps.acs_off = "\x1b(B";
  // Pairs of a line-drawing code and the character this terminal wants for it. Here each code
  // stands for itself, so a corner coded l is sent as l.
  caps.line_drawing_chars = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  caps.colors = colors;
  caps.utf8 = utf8;
  return caps;
}

// A small terminal that understands exactly the strings above. Any other control byte
// reaching it fails the test: data must never act on the terminal.
class MiniTerminal {
 public:
  struct Cell {
    char32_t glyph = U' ';
    // -1 is the terminal's own colour: it holds until a colour sequence arrives and comes back
    // with a reset.
    int fg = -1, bg = -1;
    bool bold = false, blink = false;
  };
  MiniTerminal(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows * cols) {}

  // Pen, cursor and character set carry over from one call to the next, but an escape sequence or
  // UTF-8 character must be whole within one call.
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xC0)) {
        ADD_FAILURE() << "control byte " << int(b) << " reached the terminal";
        ++i;
      } else {
        char32_t ch = b;
        std::size_t n = 1;
        if (b >= 0xF0)
          ch = b & 0x07, n = 4;
        else if (b >= 0xE0)
          ch = b & 0x0F, n = 3;
        else if (b >= 0xC0)
          ch = b & 0x1F, n = 2;
        // Each further byte adds six bits. For the bytes E2 86 90, ch starts as 2, becomes 0x86
        // and ends as 0x2190, the left arrow.
        for (std::size_t k = 1; k < n; ++k) ch = (ch << 6) | (bytes[i + k] & 0x3F);
        // A C1 control encoded as UTF-8 starts with the byte C2, which passes the test on the
        // first byte, so it can only be caught once decoded.
        if (ch >= 0x80 && ch < 0xA0) ADD_FAILURE() << "C1 control reached the terminal";
        i += n;
        // Glyphs printed in the line-drawing set are moved up by 0x100, so a q drawn as a line
        // (0x171) can never be taken for the letter q (0x71).
        Print(acs_ ? U'\x100' + ch : ch);
      }
    }
  }
  const Cell& At(int r, int c) const { return cells_[r * cols_ + c]; }
  // Counted from 0. After a glyph in the last column, col equals the width: the wrap is still
  // pending.
  int row = 0, col = 0;
  bool visible = true;
  int style = 0;
  int moves = 0;

 private:
  void Print(char32_t ch) {
    // The wrap happens only when another glyph comes, so filling the last column does not move to
    // the next row. On the bottom row the text starts again in the same row; this emulator never
    // scrolls.
    if (col >= cols_) col = 0, row = std::min(row + 1, rows_ - 1);
    Cell& cell = cells_[row * cols_ + col];
    cell = pen_;
    cell.glyph = ch;
    ++col;
  }
  // Carries out the sequence that starts at i and returns the index just behind it, where Feed
  // goes on.
  std::size_t Escape(const std::string& s, std::size_t i) {
    if (s.compare(i, 3, "\x1b(0") == 0) return acs_ = true, i + 3;
    if (s.compare(i, 3, "\x1b(B") == 0) return acs_ = false, i + 3;
    EXPECT_EQ(s[i + 1], '[');
    // Parameters run up to the first byte from 0x40 to 0x7E. The question mark, semicolon and
    // space lie below that, so "?25l" and "3 q" are each taken whole.
    std::size_t j = i + 2;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
    const std::string params = s.substr(i + 2, j - i - 2);
    const char final = s[j];
    std::vector<int> p;
    // Collects the numbers and skips what lies between them: "38;5;12" gives 38, 5 and 12. With no
    // parameters, params[0] is the terminating null, so the test for a question mark is still
    // valid.
    for (std::size_t k = params[0] == '?' ? 1 : 0; k < params.size(); ++k) {
      if (params[k] >= '0' && params[k] <= '9') {
        int v = 0;
        while (k < params.size() && params[k] >= '0' && params[k] <= '9')
          v = v * 10 + params[k++] - '0';
        p.push_back(v);
        --k;
      }
    }
    switch (final) {
      case 'H':
        row = p.empty() ? 0 : p[0] - 1;
        col = p.empty() ? 0 : p[1] - 1;
        ++moves;
        break;
      case 'J':
        // Blanks take the pen's colours but neither bold nor blink. The foreground is kept too,
        // because ExpectShows compares it even for blanks. The cursor stays put, which is why the
        // clear string sends H first.
        for (auto& c : cells_) c = Cell{U' ', pen_.fg, pen_.bg};
        break;
      case 'X':
        // The run stops at the right edge and leaves the cursor where it was.
        for (int k = col; k < std::min(col + p[0], cols_); ++k) {
          cells_[row * cols_ + k] = Cell{U' ', pen_.fg, pen_.bg};
        }
        break;
      case 'm':
        // Only the first parameter selects the action, as each capability string sets one
        // attribute. A reset also drops both colours, so the draw has to send them again before
        // the next glyph.
        if (p.empty() || p[0] == 0)
          pen_ = Cell{};
        else if (p[0] == 1)
          pen_.bold = true;
        else if (p[0] == 5)
          pen_.blink = true;
        else if (p[0] == 38)
          pen_.fg = p[2];
        else if (p[0] == 48)
          pen_.bg = p[2];
        else
          ADD_FAILURE() << "unknown SGR";
        break;
      case 'l':
        visible = false;
        break;
      case 'h':
        visible = true;
        break;
      case 'q':
        style = p[0];
        break;
      default:
        ADD_FAILURE() << "unknown sequence " << final;
    }
    return j + 1;
  }
  int rows_, cols_;
  std::vector<Cell> cells_;
  Cell pen_;
  bool acs_ = false;
};

// Checks that the terminal shows the frame, cell for cell.
void ExpectShows(const MiniTerminal& term, const Frame& frame, int colors) {
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      const Cell& want = frame.cells[r][c];
      const MiniTerminal::Cell& got = term.At(r, c);
      const int fg = want.attr & 15;
      ASSERT_EQ(got.glyph, Cp437ToUnicode(want.ch)) << r << "," << c;
      ASSERT_EQ(got.fg, TerminalColor(fg, colors)) << r << "," << c;
      ASSERT_EQ(got.bg, TerminalColor((want.attr >> 4) & 7, colors)) << r << "," << c;
      ASSERT_EQ(got.blink, (want.attr & 0x80) != 0) << r << "," << c;
      ASSERT_EQ(got.bold, colors < 16 && fg >= 8) << r << "," << c;
    }
  }
  ASSERT_EQ(term.visible, frame.cursor != CursorShape::kHidden);
  if (term.visible) {
    EXPECT_EQ(term.row, frame.row - 1);
    EXPECT_EQ(term.col, std::min(frame.column, 80) - 1);
    EXPECT_EQ(term.style, CursorStyle(frame.cursor));
  }
}

// The exact strings expected below depend on these defaults: cells that look blank in attribute
// 0x07, and a hidden cursor.
Frame BlankFrame() {
  return Frame{};
}

TEST(TerminalDraw, FirstDrawClearsAndDrawsEverything) {
  TerminalDraw draw(AnsiCapabilities());
  draw.SetWindowSize(30, 100);
  Frame frame = BlankFrame();
  frame.cells[0][0] = {'A', 0x1F};
  std::string out;
  draw.Draw(frame, out);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // output begins with the string.
  EXPECT_EQ(out.rfind(Csi("?25l") + Csi("0m") + Csi("H") + Csi("2J"), 0), 0u) << out;
  MiniTerminal term(30, 100);
  term.Feed(out);
  ExpectShows(term, frame, 256);
}

// With back-colour erase the clear, sent in the colours most blanks have, paints them.
TEST(TerminalDraw, ClearInTheBlanksColoursPaintsThem) {
  TerminalCapabilities caps = AnsiCapabilities();
  caps.clear_in_background = true;
  TerminalDraw draw(caps);
  Frame frame = BlankFrame();
  // Nearly all blanks are now 15 on 1, so those are the colours the clear should carry. The A
  // shares them and stands where the clear leaves the cursor: it needs neither a colour nor a
  // move. The blank at row 3, column 5 differs in both colours and has to be written.
  for (auto& row : frame.cells) row.fill({' ', 0x1F});
  frame.cells[0][0] = {'A', 0x1F};
  frame.cells[3][5] = {' ', 0x07};
  std::string out;
  draw.Draw(frame, out);
  const std::string colours = Csi("38;5;" + std::to_string(TerminalColor(15, 256)) + "m") +
                              Csi("48;5;" + std::to_string(TerminalColor(1, 256)) + "m");
  EXPECT_EQ(out, Csi("?25l") + Csi("0m") + colours + Csi("H") + Csi("2J") + "A" + Csi("4;6H") +
                     Csi("38;5;" + std::to_string(TerminalColor(7, 256)) + "m") +
                     Csi("48;5;" + std::to_string(TerminalColor(0, 256)) + "m") + " ");
  MiniTerminal term(25, 80);
  term.Feed(out);
  ExpectShows(term, frame, 256);
}

// Outside an exact window a clear would paint the terminal's own cells: it goes in its colours.
TEST(TerminalDraw, WiderWindowIsClearedInTheTerminalsColours) {
  TerminalCapabilities caps = AnsiCapabilities();
  caps.clear_in_background = true;
  TerminalDraw draw(caps);
  draw.SetWindowSize(25, 100);
  Frame frame = BlankFrame();
  for (auto& row : frame.cells) row.fill({' ', 0x1F});
  std::string out;
  draw.Draw(frame, out);
  EXPECT_EQ(out.rfind(Csi("?25l") + Csi("0m") + Csi("H") + Csi("2J"), 0), 0u) << out;
  MiniTerminal term(25, 100);
  term.Feed(out);
  ExpectShows(term, frame, 256);
  // The limit is 500 bytes, while writing the 2000 blanks one by one would take at least 2000.
  EXPECT_LT(out.size(), 25u * 20) << out;  // a row of blanks is one erase
}

// Blanks that change go as one erase, up to the last one that changes.
// A screen cleared in other colours changes every blank: clearing again is shorter than
// erasing each row.
TEST(TerminalDraw, ScreenClearedInOtherColoursIsOneClear) {
  TerminalCapabilities caps = AnsiCapabilities();
  caps.clear_in_background = true;
  TerminalDraw draw(caps);
  MiniTerminal term(25, 80);
  Frame frame = BlankFrame();
  std::string out;
  draw.Draw(frame, out);
  term.Feed(out);
  for (auto& row : frame.cells) row.fill(Cell{' ', 0x0F});
  frame.cells[0][0] = {'A', 0x0F};
  out.clear();
  draw.Draw(frame, out);
  term.Feed(out);
  ExpectShows(term, frame, 256);
  EXPECT_NE(out.find(caps.clear), std::string::npos) << out;
  EXPECT_LT(out.size(), 40u) << out;
}

// Blanks that change go as one erase, up to the last one that changes.
TEST(TerminalDraw, ChangedBlanksAreOneErase) {
  TerminalCapabilities caps = AnsiCapabilities();
  caps.clear_in_background = true;
  TerminalDraw draw(caps);
  Frame frame = BlankFrame();
  // Drawing these leaves the cursor behind column 39, so erasing them later needs a move back to
  // column 10, sent as 7;11H. The pen already has the right colours, so no colour is sent.
  for (int c = 10; c < 40; ++c) frame.cells[6][c].ch = 'x';
  std::string out;
  draw.Draw(frame, out);
  out.clear();
  for (int c = 10; c < 40; ++c) frame.cells[6][c].ch = ' ';
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("7;11H") + Csi("30X"));
}

// Blinking or (with eight colours) bold blanks cannot come from a clear: they are written.
TEST(TerminalDraw, BlanksAClearCannotPaintAreWritten) {
  // 0x97 has the blink bit set; 0x1F has foreground 15, which needs bold when there are only eight
  // colours.
  for (const auto& [colors, attr] : {std::pair{256, 0x97}, std::pair{8, 0x1F}}) {
    TerminalCapabilities caps = AnsiCapabilities(colors);
    caps.clear_in_background = true;
    TerminalDraw draw(caps);
    Frame frame = BlankFrame();
    for (auto& row : frame.cells) row.fill({' ', static_cast<std::uint8_t>(attr)});
    std::string out;
    draw.Draw(frame, out);
    // The screen has 25 * 80 = 2000 cells, and a written blank takes at least one byte.
    EXPECT_GT(out.size(), 2000u) << colors;
    MiniTerminal term(25, 80);
    term.Feed(out);
    ExpectShows(term, frame, colors);
  }
}

// Typing where a visible cursor stands sends the character alone.
TEST(TerminalDraw, CharacterAtTheVisibleCursorIsTheCharacterAlone) {
  TerminalDraw draw(AnsiCapabilities());
  Frame frame = BlankFrame();
  frame.cursor = CursorShape::kUnderline;
  frame.row = 12;
  frame.column = 48;
  std::string out;
  draw.Draw(frame, out);
  out.clear();
  frame.cells[11][47].ch = 'm';
  frame.column = 49;
  draw.Draw(frame, out);
  EXPECT_EQ(out, "m");
  // Anything that needs a move hides the cursor while it is drawn.
  out.clear();
  frame.cells[2][2].ch = 'x';
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("?25l") + Csi("3;3H") + "x" + Csi("12;49H") + Csi("?25h"));
}

TEST(TerminalDraw, UnchangedScreenSendsNothing) {
  TerminalDraw draw(AnsiCapabilities());
  Frame frame = BlankFrame();
  std::string out;
  draw.Draw(frame, out);
  out.clear();
  draw.Draw(frame, out);
  EXPECT_EQ(out, "");
  frame.cursor = CursorShape::kUnderline;
  draw.Draw(frame, out);
  out.clear();
  draw.Draw(frame, out);
  EXPECT_EQ(out, "");
}

TEST(TerminalDraw, OneChangedCellIsOneMoveAndOneGlyph) {
  TerminalDraw draw(AnsiCapabilities());
  Frame frame = BlankFrame();
  std::string out;
  draw.Draw(frame, out);
  out.clear();
  frame.cells[9][39] = {'X', 0x07};
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("10;40H") + "X");
  // The cursor now stands behind the X: the next cell needs no move at all.
  out.clear();
  frame.cells[9][40] = {'Y', 0x07};
  draw.Draw(frame, out);
  EXPECT_EQ(out, "Y");
  // Another colour: only the colour that changed is sent.
  out.clear();
  // 0x0C has foreground 12 on the same background 0 as 0x07, so the background is not sent.
  frame.cells[9][41] = {'Z', 0x0C};
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("38;5;" + std::to_string(TerminalColor(12, 256)) + "m") + "Z");
}

TEST(TerminalDraw, ShortGapIsRewrittenInsteadOfMoved) {
  TerminalDraw draw(AnsiCapabilities());
  Frame frame = BlankFrame();
  std::string out;
  draw.Draw(frame, out);
  out.clear();
  // Between a and c lies one unchanged blank: rewriting it costs one byte, a move six. The gap
  // before z is 57 cells, where a move of seven bytes is shorter.
  frame.cells[4][0].ch = 'a';
  frame.cells[4][2].ch = 'c';
  frame.cells[4][60].ch = 'z';
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("5;1H") + "a c" + Csi("5;61H") + "z");
}

TEST(TerminalDraw, DataBytesShowAsGlyphsNeverAsControls) {
  TerminalDraw draw(AnsiCapabilities());
  Frame frame = BlankFrame();
  // The length is given because the data contains a null byte, at which the string would otherwise
  // end.
  const std::string data = std::string("\x1b[2J\x07\r\n\x08\x00\x7f\x9b", 11);
  for (std::size_t i = 0; i < data.size(); ++i) {
    frame.cells[2][i].ch = static_cast<std::uint8_t>(data[i]);
  }
  std::string out;
  draw.Draw(frame, out);
  // The null shows as a blank and 0x9B as the cent sign, although 0x9B sent raw is a C1 control
  // that starts a sequence.
  EXPECT_NE(out.find("\u2190[2J\u2022\u266A\u25D9\u25D8 \u2302\u00A2"), std::string::npos);
  MiniTerminal term(25, 80);
  term.Feed(out);  // fails on any control byte
  ExpectShows(term, frame, 256);
}

TEST(TerminalDraw, ColoursOfThePcPalette) {
  // 256 colours: the fixed colours nearest the PC palette, never the themed 0-15.
  const std::pair<int, int> xterm256[] = {{0, 16},  {1, 19}, {4, 124},  {6, 130},  {7, 248},
                                          {8, 240}, {9, 63}, {12, 203}, {14, 227}, {15, 231}};
  // Colours come from the 6x6x6 cube, numbered 16 + 36r + 6g + b, or from the grey ramp. PC colour
  // 12, FF5555, is nearest to r 5, g 1, b 1: 16 + 180 + 6 + 1 = 203.
  for (const auto& [pc, index] : xterm256) EXPECT_EQ(TerminalColor(pc, 256), index) << pc;
  // 16 colours: ANSI order, bright half on top.
  const std::pair<int, int> ansi16[] = {{1, 4}, {4, 1}, {6, 3}, {9, 12}, {12, 9}, {15, 15}};
  for (const auto& [pc, index] : ansi16) EXPECT_EQ(TerminalColor(pc, 16), index) << pc;
  EXPECT_EQ(TerminalColor(14, 8), 3);
  // Direct colour: the palette itself, black kept clear of the ANSI numbers.
  EXPECT_EQ(TerminalColor(12, 1 << 24), 0xFF5555);
  EXPECT_EQ(TerminalColor(0, 1 << 24), 0x010101);
}

TEST(TerminalDraw, EightColoursUseBoldForTheBrightHalf) {
  TerminalDraw draw(AnsiCapabilities(8));
  Frame frame = BlankFrame();
  std::string out;
  draw.Draw(frame, out);
  out.clear();
  frame.cells[0][0] = {'Y', 0x0E};
  frame.cells[0][1] = {'b', 0x06};
  draw.Draw(frame, out);
  // The capabilities have no string that ends bold alone, so going from 0x0E to 0x06 takes a full
  // reset. That loses both colours, and they are sent again although neither has changed.
  EXPECT_EQ(out, Csi("1;1H") + Csi("1m") + Csi("38;5;3m") + "Y" + Csi("0m") + Csi("38;5;3m") +
                     Csi("48;5;0m") + "b");
}

// vt100: no colour at all, bold and reverse video.
TerminalCapabilities MonochromeCapabilities() {
  TerminalCapabilities caps = AnsiCapabilities(0);
  caps.foreground = nullptr;
  caps.background = nullptr;
  caps.reverse = Csi("7m");
  return caps;
}

// Without colour the highlights (a light background, red on black) are in reverse video, so
// they stand out among the bold bright text instead of being the only plain text.
TEST(TerminalDraw, WithoutColourHighlightsAreInReverseVideo) {
  TerminalDraw draw(MonochromeCapabilities());
  Frame frame = BlankFrame();
  std::string out;
  draw.Draw(frame, out);
  out.clear();
  const std::pair<char, std::uint8_t> cells[] = {{'a', 0x07}, {'b', 0x0F}, {'c', 0x74}, {'d', 0x0C},
                                                 {'e', 0x4F}, {'f', 0x04}, {'g', 0x07}};
  for (int i = 0; i < 7; ++i)
    frame.cells[0][i] = {static_cast<std::uint8_t>(cells[i].first), cells[i].second};
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("1;1H") + "a" + Csi("1m") + "b" + Csi("0m") + Csi("7m") + "c" + Csi("1m") +
                     "de" + Csi("0m") + Csi("7m") + "f" + Csi("0m") + "g");
  // A terminal with colours shows the colours themselves.
  TerminalCapabilities colour = AnsiCapabilities(8);
  colour.reverse = Csi("7m");
  TerminalDraw coloured(colour);
  out.clear();
  coloured.Draw(frame, out);
  EXPECT_EQ(out.find(Csi("7m")), std::string::npos);
}

// The Linux console's cnorm puts its own cursor back, so the shape goes after it, each time.
TEST(TerminalDraw, ShapeAfterACursorStringThatResetsIt) {
  TerminalCapabilities caps = AnsiCapabilities();
  caps.cursor_style = [](int n) {
    return Csi(std::string(1, '?').append(std::to_string(n)) + "c");
  };
  caps.show_cursor = Csi("?25h") + Csi("?0c");
  caps.show_cursor_resets_style = true;
  TerminalDraw draw(caps);
  Frame frame = BlankFrame();
  frame.cursor = CursorShape::kUnderline;
  std::string out;
  draw.Draw(frame, out);
  EXPECT_TRUE(out.ends_with(Csi("?25h") + Csi("?0c") + Csi("?3c"))) << out;
  frame.cursor = CursorShape::kHidden;
  draw.Draw(frame, out);
  frame.cursor = CursorShape::kUnderline;
  out.clear();
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("?25h") + Csi("?0c") + Csi("?3c"));
}

TEST(TerminalDraw, WithoutUtf8BoxDrawingUsesTheLineDrawingSet) {
  TerminalDraw draw(AnsiCapabilities(256, false));
  Frame frame = BlankFrame();
  const std::uint8_t row[] = {0xC9, 0xCD, 0xBB, 'A', 0x82, 0x01, 0x00};
  for (std::size_t i = 0; i < sizeof row; ++i) frame.cells[0][i].ch = row[i];
  std::string out;
  draw.Draw(frame, out);
  // The double-line codes C9, CD and BB come out as the single-line l, q and k. The A first needs
  // the switch back to the normal set, codes with no equivalent become question marks, and the
  // null becomes a blank.
  EXPECT_NE(out.find("\x1b(0lqk\x1b(BA?? "), std::string::npos) << out;
}

TEST(TerminalDraw, SmallWindowShowsANoticeThenRedrawsWhenLargeEnough) {
  TerminalDraw draw(AnsiCapabilities());
  Frame frame = BlankFrame();
  frame.cells[0][0].ch = 'Q';
  std::string out;
  draw.Draw(frame, out);
  // One row short of the 25 the frame needs.
  draw.SetWindowSize(24, 80);
  out.clear();
  draw.Draw(frame, out);
  EXPECT_NE(out.find(kWindowTooSmall), std::string::npos);
  EXPECT_EQ(out.find('Q'), std::string::npos);
  out.clear();
  draw.Draw(frame, out);
  EXPECT_EQ(out, "");  // the notice stays until the size changes
  draw.SetWindowSize(30, 40);
  out.clear();
  draw.Draw(frame, out);
  // The piece looked for is 39 characters long, one less than the 40 columns set above.
  EXPECT_NE(out.find("Please make this window at least 80 col"), std::string::npos);
  EXPECT_EQ(out.find("colu"), std::string::npos);  // cut to the window's width
  draw.SetWindowSize(25, 80);
  out.clear();
  draw.Draw(frame, out);
  // This new emulator gets the last output only, so the test passes only if that Draw sent the
  // whole screen and not just changes.
  MiniTerminal term(25, 80);
  term.Feed(out);
  ExpectShows(term, frame, 256);
}

TEST(TerminalDraw, CursorShownOnlyWhenTheModelShowsIt) {
  TerminalDraw draw(AnsiCapabilities());
  Frame frame = BlankFrame();
  frame.cursor = CursorShape::kUnderline;
  frame.row = 3;
  frame.column = 81;  // line full: shown in column 80
  std::string out;
  draw.Draw(frame, out);
  EXPECT_TRUE(out.ends_with(Csi("3;80H") + Csi("3 q") + Csi("?25h"))) << out;
  out.clear();
  frame.cursor = CursorShape::kHalfBlock;
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("1 q"));
  out.clear();
  frame.cursor = CursorShape::kHidden;
  draw.Draw(frame, out);
  EXPECT_EQ(out, Csi("?25l"));
  // Giving the terminal back puts its own cursor shape back and shows it where the model's is.
  out.clear();
  draw.Release(3, 81, out);
  EXPECT_EQ(out, Csi("0m") + Csi("3;80H") + Csi("2 q") + Csi("?25h"));
  // Afterwards everything is drawn again.
  out.clear();
  draw.Draw(frame, out);
  EXPECT_NE(out.find(Csi("2J")), std::string::npos);
}

// A crash may come halfway through a draw, so the emergency bytes put back the line-drawing
// set and the cursor shape even where the draw believes them untouched; otherwise they are
// Release's bytes, and they leave the draw's state alone.
TEST(TerminalDraw, EmergencyReleasePutsBackEverySetting) {
  TerminalDraw draw(AnsiCapabilities());
  std::string out;
  draw.Draw(BlankFrame(), out);
  std::string emergency;
  draw.AppendEmergencyRelease(3, 81, emergency);
  EXPECT_EQ(emergency, "\x1b(B" + Csi("0m") + Csi("3;80H") + Csi("2 q") + Csi("?25h"));
  out.clear();
  draw.Draw(BlankFrame(), out);
  EXPECT_EQ(out, "");  // nothing forgotten: the frame is still shown
  std::string released;
  draw.Release(3, 81, released);
  // The blank frame hides the cursor, so no shape was ever sent and Release has none to put back.
  EXPECT_EQ(released, Csi("0m") + Csi("3;80H") + Csi("?25h"));
}

TEST(TerminalDraw, NoShapeStringsWhenTheTerminalHasNone) {
  TerminalCapabilities caps = AnsiCapabilities();
  caps.cursor_style = nullptr;
  caps.reset_cursor_style.clear();
  TerminalDraw draw(caps);
  Frame frame = BlankFrame();
  frame.cursor = CursorShape::kUnderline;
  std::string out;
  draw.Draw(frame, out);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  out.clear();
  draw.Release(1, 1, out);
  EXPECT_EQ(out, Csi("0m") + Csi("1;1H") + Csi("?25h"));
}

TEST(TerminalDraw, LastCellOfAnExactWindowIsNotWrittenWhereItWouldScroll) {
  TerminalCapabilities caps = AnsiCapabilities();
  // Such a terminal wraps as soon as the last column is written, so a glyph in the bottom right
  // corner would scroll the screen.
  caps.wrap_glitch = false;
  TerminalDraw draw(caps);
  Frame frame = BlankFrame();
  frame.cells[24][79].ch = 'Z';
  std::string out;
  draw.Draw(frame, out);
  EXPECT_EQ(out.find('Z'), std::string::npos);
  // With a 26th row the frame's last cell is no longer the window's corner, so it can be written.
  draw.SetWindowSize(26, 80);
  out.clear();
  draw.Draw(frame, out);
  EXPECT_NE(out.find('Z'), std::string::npos);
}

// Random changes, drawn one after the other: the terminal always ends up showing the model.
TEST(TerminalDraw, TerminalAlwaysShowsTheModel) {
  for (const bool bce : {false, true}) {
    for (const int colors : {256, 16, 8}) {
      for (const int width : {80, 100}) {
        SCOPED_TRACE(testing::Message()
                     << colors << " colours, " << width << " columns, bce " << bce);
        // The seed depends only on the case, so a failure comes back the same on every run.
        std::mt19937 random(colors + width + bce);
        TerminalCapabilities caps = AnsiCapabilities(colors);
        caps.clear_in_background = bce;
        TerminalDraw draw(caps);
        draw.SetWindowSize(25, width);
        MiniTerminal term(25, width);
        Frame frame = BlankFrame();
        for (int step = 0; step < 200; ++step) {
          const int changes = random() % 40;
          for (int k = 0; k < changes; ++k) {
            Cell& cell = frame.cells[random() % 25][random() % 80];
            cell.ch = static_cast<std::uint8_t>(random());
            // About three in four changed cells keep attribute 0x07, so runs of one colour occur
            // as well as colour changes.
            cell.attr = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0x07);
          }
          frame.cursor = static_cast<CursorShape>(random() % 3);
          frame.row = 1 + random() % 25;
          // The range goes up to 81, so the full-line case is covered too.
          frame.column = 1 + random() % 81;
          // Every 50th step makes the draw start afresh on a terminal that still shows the old
          // screen.
          if (step % 50 == 49) draw.Forget();
          std::string out;
          draw.Draw(frame, out);
          // One emulator is kept through all 200 steps, so a wrong belief of the draw about pen or
          // cursor shows up in a later step.
          term.Feed(out);
          ExpectShows(term, frame, colors);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavex
