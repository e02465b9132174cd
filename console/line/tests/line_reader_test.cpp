#include "console/line/line_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/base/fatal.h"
#include "console/line/line_editor.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/key_sequence.h"
#include "console/testing/print_case.h"

namespace tavex {
namespace {

using testing::PrintTo;

using testing::ConsoleFixture;
using testing::FakeTerminal;
using testing::Padded;

const Key kEnter = CharKey(13);
const Key kHome = ScanKey(scan::kHome);
const Key kLeft = ScanKey(scan::kLeft);
const Key kIns = ScanKey(scan::kIns);
const Key kEsc = CharKey(27);
const Key kCtrlT = CharKey(20);

struct Position {
  int row;
  int column;
};

class LineReaderTest : public ::testing::Test, public ConsoleFixture {
 protected:
  std::string Row(int row) const { return RowText(row); }
};

// --- the parsing of a reply -------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::string reply;
  bool accepted;
  std::string item;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ReadsOneItem) {
  Text item;
  EXPECT_EQ(ParseReply(GetParam().reply, item), GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(item, GetParam().item);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ParseTable,
    ::testing::Values(ParseCase{"BlanksAroundName", "  Smith  ", true, "Smith"},
                      ParseCase{"QuotedWithComma", "\"Smith, John\"", true, "Smith, John"},
                      ParseCase{"QuotedThenBlanks", " \"x y\" \t\n", true, "x y"},
                      ParseCase{"QuoteNeverClosed", "\"abc, d", true, "abc, d"},
                      ParseCase{"EmptyQuotes", "\"\"", true, ""},
                      ParseCase{"CommaOutsideQuotes", "Smith, John", false, ""},
                      ParseCase{"TrailingComma", "Smith,", false, ""},
                      ParseCase{"CharactersAfterQuote", "\"abc\"x", false, ""},
                      ParseCase{"CommaAfterQuote", "\"abc\",", false, ""},
                      ParseCase{"Empty", "", true, ""}, ParseCase{"AllBlank", "   ", true, ""},
                      ParseCase{"TabAndLineFeedFirst", "\t\n abc", true, "abc"},
                      ParseCase{"OnlySpacesTrimmedAtEnd", "abc\t ", true, "abc\t"},
                      ParseCase{"QuoteInsideItem", "ab\"c", true, "ab\"c"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what the reader shows and gives -------------------------------------------------------

struct RowCheck {
  int row;
  std::string text;    // the whole row, padded with blanks ...
  bool start = false;  // ... or only how it starts
};

struct CellCheck {
  int row;
  int column;
  char ch;
  std::optional<std::uint8_t> attr;
};

// One call of the reader: ReadLine (the variable starts as "old"), or EditLine when there is
// an initial text; and what it must give and leave on the screen.
struct Read {
  std::string prompt = "P";
  std::optional<std::string> initial;
  bool leave_on_escape = false;
  std::string reply;  // the variable, or EditLine's text
  bool left = false;  // EditLine's leave
  bool ends = false;  // a break key ends the program in this read
  std::vector<RowCheck> rows;
  std::optional<Position> cursor;
  std::optional<std::size_t> keys_left;
  std::optional<bool> key_labels;
};

struct ScreenCase {
  const char* name;
  std::vector<Key> keys;
  std::vector<Read> reads;
  Position start{1, 1};
  std::vector<RowCheck> written;  // texts written from column 1 before the reads
  std::optional<std::pair<int, int>> colours;
  // After the reads.
  std::vector<CellCheck> cells;
  std::optional<int> bells;
  std::optional<int> presents;
};

class ScreenTable : public LineReaderTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenTable, ShowsAndGives) {
  const ScreenCase& c = GetParam();
  for (const RowCheck& w : c.written) {
    screen().SetCursor(w.row, 1);
    screen().WriteText(w.text);
  }
  screen().SetCursor(c.start.row, c.start.column);
  if (c.colours) screen().SetColors(c.colours->first, c.colours->second);
  for (const Key k : c.keys) terminal.Press(k);

  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    const Read& r = c.reads[i];
    SCOPED_TRACE("read " + std::to_string(i + 1));
    Text reply = "old";
    bool left = false;
    int end = -1;
    try {
      if (r.initial) {
        const EditedLine edited = EditLine(r.prompt, *r.initial, r.leave_on_escape);
        reply = edited.text;
        left = edited.left;
      } else {
        ReadLine(r.prompt, reply);
      }
    } catch (const ProgramEnd& e) {
      end = static_cast<int>(e.kind);
    }
    EXPECT_EQ(end, r.ends ? static_cast<int>(ProgramEnd::Kind::kBreak) : -1);
    EXPECT_EQ(reply, r.reply);
    EXPECT_EQ(left, r.left);
    for (const RowCheck& row : r.rows) {
      if (row.start) {
        EXPECT_EQ(Row(row.row).substr(0, row.text.size()), row.text) << "row " << row.row;
      } else {
        EXPECT_EQ(Row(row.row), Padded(row.text)) << "row " << row.row;
      }
    }
    if (r.cursor) {
      EXPECT_EQ(screen().Row(), r.cursor->row);
      EXPECT_EQ(screen().Column(), r.cursor->column);
    }
    if (r.keys_left) {
      EXPECT_EQ(terminal.keys.size(), *r.keys_left);
    }
    if (r.key_labels) {
      EXPECT_EQ(screen().KeyLabelLine(), *r.key_labels);
    }
  }
  for (const CellCheck& cell : c.cells) {
    EXPECT_EQ(screen().At(cell.row, cell.column).ch, cell.ch) << cell.row << "," << cell.column;
    if (cell.attr) {
      EXPECT_EQ(screen().At(cell.row, cell.column).attr, *cell.attr);
    }
  }
  if (c.bells) {
    EXPECT_EQ(terminal.bells, *c.bells);
  }
  if (c.presents) {
    EXPECT_EQ(terminal.presents, *c.presents);
  }
}

const Key kCtrlC = CharKey(3);
const std::string k77(77, 'a');
const std::string k100(100, 'a');
using testing::KeySequence;

// A case names only what it needs; every field it leaves out keeps its default, which GCC 12
// warns about for designated initializers all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenTable,
    ::testing::Values(
        // The prompt and its "? ".
        ScreenCase{.name = "PromptEndingInABlankGetsQuestionMark",
                   .keys = KeySequence({"Al\r"}),
                   .reads = {{.prompt = "Name ",
                              .reply = "Al",
                              .rows = {{1, "Name ? Al"}},
                              .cursor = {{2, 1}}}}},
        ScreenCase{.name = "PromptEndingInAColonGetsQuestionMark",
                   .keys = KeySequence({"Al\r"}),
                   .reads = {{.prompt = "Name:",
                              .reply = "Al",
                              .rows = {{1, "Name:? Al"}},
                              .cursor = {{2, 1}}}}},
        ScreenCase{.name = "RefusedReplyIsAskedForAgainBelow",
                   .keys = KeySequence({"Smith, John\r\"Smith, John\"\r"}),
                   .reads = {{.prompt = "Name",
                              .reply = "Smith, John",
                              .rows = {{5, "Name? Smith, John"},
                                       {6, ""},
                                       {7, "Redo from start"},
                                       {8, "Name? \"Smith, John\""}}}},
                   .start = {5, 1}},
        ScreenCase{.name = "VariableKeepsItsValueUntilAReplyIsAccepted",
                   .keys = KeySequence({"a,b\r", kCtrlC}),
                   .reads = {{.prompt = "Name", .reply = "old", .ends = true}}},
        ScreenCase{.name = "EnterAloneGivesTheEmptyText",
                   .keys = KeySequence({kEnter}),
                   .reads = {{.prompt = "Name", .reply = ""}}},
        // The echo.
        ScreenCase{
            .name = "ControlBytesAreEchoedAsGlyphs",
            .keys = KeySequence({"\x01\x7F\x1A\r"}),
            .reads = {{.prompt = "", .reply = "\x01\x7F\x1A", .rows = {{1, "? \x01\x7F\x1A"}}}}},
        ScreenCase{.name = "EchoUsesTheCurrentColours",
                   .keys = KeySequence({"x\r"}),
                   .reads = {{.reply = "x"}},
                   .colours = {{14, 4}},
                   .cells = {{1, 4, 'x', 0x4E}}},
        ScreenCase{
            .name = "WithheldCharactersNeverReachTheReply",  // first key or inside a batch
            .keys = KeySequence({CharKey(224), "a", CharKey(240), CharKey(253), "b", kEnter}),
            .reads = {{.prompt = "", .reply = "ab", .rows = {{1, "? ab"}}}}},
        // Wrapping and scrolling.
        ScreenCase{.name = "ReplyPastColumn80ContinuesOnTheNextRow",
                   .keys = KeySequence({k100, "\r"}),
                   .reads = {{.reply = k100,
                              .rows = {{3, "P? " + k77}, {4, std::string(23, 'a')}},
                              .cursor = {{5, 1}}}},
                   .start = {3, 1}},
        ScreenCase{.name = "LineEndAfterEnterIsFromTheCursorsRow",  // the cursor stood on row 3
                   .keys = KeySequence({k100, kHome, kEnter}),
                   .reads = {{.reply = k100, .cursor = {{4, 1}}}},
                   .start = {3, 1}},
        ScreenCase{.name = "RunningPastRow24ScrollsRows1To24",
                   // One scroll for the second row of the reply, one for the line end.
                   .keys = KeySequence({k100, "\r"}),
                   .reads = {{.reply = k100,
                              .rows = {{21, "marker"},
                                       {22, "P? " + k77},
                                       {23, std::string(23, 'a')},
                                       {24, ""},
                                       {25, ""}},
                              .cursor = {{24, 1}}}},
                   .start = {24, 1},
                   .written = {{23, "marker"}}},
        ScreenCase{.name = "ReplyFillingRow24ExactlyDoesNotScrollUntilEnter",
                   .keys = KeySequence({k77, kCtrlC}),
                   .reads = {{.reply = "old",
                              .ends = true,
                              .rows = {{23, "marker"}, {24, "P? " + k77}},
                              .cursor = {{24, 81}}}},
                   .start = {24, 1},
                   .written = {{23, "marker"}}},
        ScreenCase{.name = "PromptThatFillsTheRowStartsTheReplyOnTheNextRow",
                   .keys = KeySequence({"xy\r"}),
                   .reads = {{.prompt = std::string(78, 'p'),
                              .reply = "xy",
                              .rows = {{2, std::string(78, 'p') + "? "}, {3, "xy"}}}},
                   .start = {2, 1}},
        // Editing.
        ScreenCase{.name = "ShortenedLineBlanksOnlyTheCellsItUsed",
                   .keys = KeySequence({"abcdef\b\b\b\r"}),
                   .reads = {{.reply = "abc", .rows = {{2, "P? abc   " + std::string(71, '#')}}}},
                   .start = {2, 1},
                   .written = {{2, std::string(80, '#')}}},
        ScreenCase{.name = "EscBlanksAWrappedLine",
                   .keys = KeySequence({std::string(90, 'a'), kEsc, "b\r"}),
                   .reads = {{.reply = "b", .rows = {{1, "P? b"}, {2, ""}}}}},
        ScreenCase{.name = "LeftFromColumn1GoesToColumn80OfTheRowAbove",
                   // "P? " and 77 bytes on row 1, 3 on row 2.
                   .keys = KeySequence({std::string(80, 'a'), kLeft, kLeft, kLeft, kLeft, "X\r"}),
                   .reads = {{.reply = std::string(76, 'a') + "X" + std::string(3, 'a')}},
                   .cells = {{1, 80, 'X', std::nullopt}}},
        // Keys waiting.
        ScreenCase{.name = "TypeAheadAfterEnterIsLeftForTheNextRead",
                   .keys = KeySequence({"abc\rxyz\r"}),
                   .reads = {{.prompt = "A", .reply = "abc", .keys_left = 4},
                             {.prompt = "B", .reply = "xyz"}}},
        ScreenCase{.name = "WaitingKeysAreDrawnSixteenAtATime",  // 16 + 16 + 9 keys
                   .keys = KeySequence({std::string(40, 'k'), "\r"}),
                   .reads = {{.reply = std::string(40, 'k')}},
                   .presents = 3},
        // Limits.
        ScreenCase{.name = "The256thCharacterIsRefusedWithABeep",
                   .keys = KeySequence({std::string(256, 'z'), "\r"}),
                   .reads = {{.prompt = "", .reply = std::string(255, 'z')}},
                   .bells = 1},
        // Row 25 never scrolls, so a reply that starts there has only the rest of that row;
        // the line end after Enter scrolls rows 1-24 once.
        ScreenCase{.name = "ReplyOnTheStatusRowIsKeptToThatRow",
                   .keys = KeySequence({"0123456789\r"}),
                   .reads = {{.reply = "01234567",
                              .rows = {{25, std::string(69, ' ') + "P? 01234567"}, {23, "above"}}}},
                   .start = {25, 70},
                   .written = {{24, "above"}},
                   .bells = 2},
        ScreenCase{
            .name = "CtrlTSwitchesTheKeyLabelLine",
            .keys = KeySequence({kCtrlT, "a\r", kCtrlT, kEnter}),
            .reads = {{.reply = "a", .rows = {{25, "1       2       3", true}}, .key_labels = true},
                      {.reply = "", .rows = {{25, ""}}, .key_labels = false}}},
        // EditLine.
        ScreenCase{.name = "EditLineShowsTheInitialTextAndReturnsItAsTyped",
                   .keys = KeySequence({"\b\by, \"Jr\"\r"}),
                   .reads = {{.prompt = "Name: ",
                              .initial = "Smith",
                              .reply = "Smiy, \"Jr\"",
                              .rows = {{6, std::string(9, ' ') + "Name: Smiy, \"Jr\""}},
                              .cursor = {{7, 1}}}},
                   .start = {6, 10}},
        ScreenCase{.name = "EditLineLeavesOnEscOnlyFromAnEmptyLineWhenAsked",
                   // The first Esc erases "Smith", the second leaves when that is asked for.
                   .keys = KeySequence({kEsc, kEsc, kEsc, kEsc, "a\r"}),
                   .reads = {{.prompt = "Name: ",
                              .initial = "Smith",
                              .leave_on_escape = true,
                              .reply = "",
                              .left = true},
                             {.prompt = "Name: ", .initial = "Smith", .reply = "a"}}}),
    [](const auto& info) { return std::string(info.param.name); });
#pragma GCC diagnostic pop

// --- the break keys ---------------------------------------------------------------------

class BreakTest : public LineReaderTest, public ::testing::WithParamInterface<Key> {};

TEST_P(BreakTest, EndsTheProgramWithTheCursorAtTheEndAndKeysFlushed) {
  screen().SetCursor(4, 1);
  terminal.Type("abc");
  terminal.Press(kHome);
  terminal.Press(GetParam());
  terminal.Type("zz\r");
  Text got = "old";
  try {
    ReadLine("P", got);
    FAIL() << "ReadLine returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.kind, ProgramEnd::Kind::kBreak);
  }
  EXPECT_EQ(Row(4), Padded("P? abc"));
  EXPECT_EQ(screen().Row(), 4);
  EXPECT_EQ(screen().Column(), 7);
  EXPECT_EQ(terminal.flushed, 3);
  EXPECT_EQ(screen().Cursor(), CursorShape::kHidden);
  EXPECT_EQ(got, "old");
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakTest, ::testing::Values(CharKey(3), kBreakKey));

// --- the cursor while waiting -----------------------------------------------------------

// Hands out one key at a time and notes the cursor each time the screen is shown.
class OneKeyAtATime : public FakeTerminal {
 public:
  struct Seen {
    CursorShape shape;
    int row;
    int column;
  };
  void Present(const Screen& screen) override {
    FakeTerminal::Present(screen);
    seen.push_back(Seen{screen.Cursor(), screen.Row(), screen.Column()});
  }
  bool KeyWaiting() override { return false; }
  std::vector<Seen> seen;
};

class CursorTest : public LineReaderTest {
 protected:
  CursorTest() { TheConsole().terminal = &keys_; }
  OneKeyAtATime keys_;
};

TEST_F(CursorTest, ShapeFollowsTheModeWhileWaitingAndIsHiddenAfter) {
  keys_.Type("a");
  keys_.Press(kIns);
  keys_.Type("b");
  keys_.Press(kIns);
  keys_.Type("c\r");
  Text got;
  ReadLine("P", got);
  const std::vector<CursorShape> expected = {CursorShape::kUnderline, CursorShape::kUnderline,
                                             CursorShape::kHalfBlock, CursorShape::kHalfBlock,
                                             CursorShape::kUnderline, CursorShape::kUnderline};
  ASSERT_EQ(keys_.seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(keys_.seen[i].shape, expected[i]);
  EXPECT_EQ(screen().Cursor(), CursorShape::kHidden);
  EXPECT_EQ(got, "abc");
}

TEST_F(CursorTest, EnterSwitchesInsertOffForTheNextRead) {
  keys_.Press(kIns);
  keys_.Press(kEnter);
  keys_.Press(kEnter);
  Text got;
  ReadLine("P", got);
  ReadLine("P", got);
  ASSERT_EQ(keys_.seen.size(), 3u);
  EXPECT_EQ(keys_.seen[2].shape, CursorShape::kUnderline);
}

TEST_F(CursorTest, CursorAfterAFullRowTakesTheLineFullColumn) {
  screen().SetCursor(3, 1);
  keys_.Type(std::string(77, 'a'));
  keys_.Press(kLeft);
  keys_.Press(kEnter);
  Text got;
  ReadLine("P", got);
  const auto& full = keys_.seen[77];  // waiting for the Left arrow
  EXPECT_EQ(full.row, 3);
  EXPECT_EQ(full.column, 81);
  const auto& back = keys_.seen[78];  // waiting for Enter
  EXPECT_EQ(back.row, 3);
  EXPECT_EQ(back.column, 80);
  EXPECT_EQ(screen().Row(), 4);
  EXPECT_EQ(screen().Column(), 1);
}

}  // namespace
}  // namespace tavex
