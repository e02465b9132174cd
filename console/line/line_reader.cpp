#include "console/line/line_reader.h"

#include <algorithm>
#include <cstddef>

#include "console/base/fatal.h"
#include "console/core/console.h"
#include "console/line/line_editor.h"

namespace tavex {

namespace {

// Keys already waiting are taken this many at a time and drawn once, so type-ahead and
// pasted text are not slowed down by redrawing after every byte.
constexpr int kKeyBatch = 16;

struct Spot {
  int row;
  int column;
};

// Where the reply stands: it starts at the anchor and wraps from column 80 to column 1 of
// the next row. Rows 1-24 scroll up under it when it runs past row 24, and the anchor moves
// up with them.
class ReplyView {
 public:
  ReplyView(Screen& screen, Spot anchor) : screen_(screen), anchor_(anchor) {}

  // A reply that starts on the status row cannot wrap (row 25 never scrolls), so it may
  // only fill that row.
  std::size_t Capacity() const {
    if (anchor_.row < Screen::kRows) return LineEditor::kMaxLength;
    return static_cast<std::size_t>(Screen::kCols + 1 - anchor_.column);
  }

  bool OnStatusRow() const { return anchor_.row == Screen::kRows; }

  // Redraws the bytes from `from` to the end and blanks the cells up to `drawn_length`
  // that the line no longer uses.
  void Draw(const Text& line, std::size_t from, std::size_t drawn_length) {
    for (std::size_t i = from; i < line.size(); ++i) {
      Spot spot = CellOf(i);
      while (spot.row > Bottom()) {
        screen_.PlaceCursor(Screen::kScrollRows, 1);
        screen_.LineEnd();  // from row 24 this scrolls rows 1-24
        --anchor_.row;
        --spot.row;
      }
      Put(spot, static_cast<std::uint8_t>(line[i]));
    }
    for (std::size_t i = std::max(from, line.size()); i < drawn_length; ++i) Put(CellOf(i), ' ');
  }

  // The cursor for an edit position. Behind a line that ends in column 80 it takes the
  // line-full column 81 instead of a row that may not exist yet.
  void PlaceCursor(const Text& line, std::size_t position) {
    Spot spot = CellOf(position);
    if (position > 0 && position == line.size() && spot.column == 1) {
      spot = CellOf(position - 1);
      spot.column = Screen::kCols + 1;
    }
    screen_.PlaceCursor(std::clamp(spot.row, 1, Bottom()), spot.column);
  }

 private:
  int Bottom() const { return anchor_.row < Screen::kRows ? Screen::kScrollRows : Screen::kRows; }

  Spot CellOf(std::size_t index) const {
    const std::size_t linear = static_cast<std::size_t>(anchor_.column - 1) + index;
    return Spot{anchor_.row + static_cast<int>(linear / Screen::kCols),
                static_cast<int>(linear % Screen::kCols) + 1};
  }

  // Cells scrolled off the top (only an overlong initial text gets there) are not drawn.
  void Put(Spot spot, std::uint8_t byte) {
    if (spot.row < 1 || spot.row > Bottom()) return;
    screen_.PlaceCursor(spot.row, spot.column);
    screen_.PutGlyph(byte);
  }

  Screen& screen_;
  Spot anchor_;
};

// Writes the prompt by the character rule and returns where the reply begins. A prompt that
// leaves the line full gets a space on the next row to step back onto, so the reply starts
// at column 1 there.
Spot WritePrompt(Screen& screen, const Text& prompt) {
  for (const char c : prompt) screen.WriteChar(static_cast<std::uint8_t>(c));
  if (screen.Column() > Screen::kCols) {
    screen.WriteChar(' ');
    screen.PlaceCursor(screen.Row(), screen.Column() - 1);
  }
  return Spot{screen.Row(), screen.Column()};
}

enum class EditEnd { kAccepted, kLeft };

// Reads and applies keys until Enter (or a requested leave). Ctrl+C and Ctrl+Break end the
// program here and never return.
EditEnd RunEditor(Screen& screen, ReplyView& view, LineEditor& editor) {
  for (;;) {
    screen.SetCursorShape(editor.Mode() == EditMode::kInsert ? CursorShape::kHalfBlock
                                                             : CursorShape::kUnderline);
    Key key = ReadRawKey();

    std::size_t from = EditOutcome::kUnchanged;
    std::size_t drawn_length = editor.Buffer().size();
    int beeps = 0;
    EditResult end = EditResult::kContinue;
    for (int taken = 1;; ++taken) {
      const EditOutcome out = editor.Apply(key);
      from = std::min(from, out.changed_from);
      drawn_length = std::max({drawn_length, out.old_length, editor.Buffer().size()});
      if (out.result == EditResult::kBeep) ++beeps;
      if (out.result == EditResult::kToggleKeyLabels) {
        screen.SetKeyLabelLine(!screen.KeyLabelLine());
        if (view.OnStatusRow()) from = 0;  // the label line painted over the reply
      }
      if (out.result == EditResult::kAccepted || out.result == EditResult::kBreak ||
          out.result == EditResult::kLeaveRequested) {
        end = out.result;
        break;
      }
      if (taken == kKeyBatch) break;
      const std::optional<Key> next = ReadWaitingKey();
      if (!next) break;
      key = *next;
    }

    if (from != EditOutcome::kUnchanged) view.Draw(editor.Buffer(), from, drawn_length);
    view.PlaceCursor(editor.Buffer(), editor.Position());
    for (; beeps > 0; --beeps) Beep();

    switch (end) {
      case EditResult::kBreak:
        TheConsole().terminal->FlushKeys();
        screen.SetCursorShape(CursorShape::kHidden);
        BreakProgram();
      case EditResult::kAccepted:
      case EditResult::kLeaveRequested:
        screen.SetCursorShape(CursorShape::kHidden);
        screen.LineEnd();  // from the row the cursor stands on, not the reply's last row
        return end == EditResult::kAccepted ? EditEnd::kAccepted : EditEnd::kLeft;
      default:
        break;
    }
  }
}

}  // namespace

void ReadLine(const Text& prompt, Text& variable) {
  Screen& screen = ConsoleScreen();
  for (;;) {
    ReplyView view(screen, WritePrompt(screen, prompt + "? "));
    LineEditor editor({}, view.Capacity());
    RunEditor(screen, view, editor);
    Text item;
    if (ParseReply(editor.Buffer(), item)) {
      variable = item;
      return;
    }
    screen.LineEnd();
    screen.WriteLine("Redo from start");
  }
}

EditedLine EditLine(const Text& prompt, const Text& initial, bool leave_on_escape) {
  Screen& screen = ConsoleScreen();
  ReplyView view(screen, WritePrompt(screen, prompt));
  LineEditor editor(initial, view.Capacity(), leave_on_escape);
  view.Draw(editor.Buffer(), 0, 0);
  view.PlaceCursor(editor.Buffer(), editor.Position());
  const EditEnd end = RunEditor(screen, view, editor);
  return EditedLine{end == EditEnd::kLeft ? Text{} : editor.Buffer(), end == EditEnd::kLeft};
}

}  // namespace tavex
