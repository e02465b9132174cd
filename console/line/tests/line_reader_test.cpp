#include "console/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/fatal.h"
#include "console/line/line_editor.h"
#include "console/testing/fake_terminal.h"

namespace tavex {
namespace {

using testing::ConsoleFixture;
using testing::FakeTerminal;
using testing::Padded;

const Key kEnter = CharKey(13);
const Key kHome = ScanKey(scan::kHome);
const Key kLeft = ScanKey(scan::kLeft);
const Key kIns = ScanKey(scan::kIns);
const Key kEsc = CharKey(27);
const Key kCtrlT = CharKey(20);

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

// --- prompt and echo --------------------------------------------------------------------

TEST_F(LineReaderTest, PromptIsAlwaysFollowedByQuestionMarkAndBlank) {
  for (const std::string prompt : {"Name ", "Name:"}) {
    screen().ClearScreen();
    terminal.Type("Al\r");
    Text name;
    ReadLine(prompt, name);
    EXPECT_EQ(Row(1), Padded(prompt + "? Al"));
    EXPECT_EQ(name, "Al");
    EXPECT_EQ(screen().Row(), 2);
    EXPECT_EQ(screen().Column(), 1);
  }
}

TEST_F(LineReaderTest, RefusedReplyIsAskedForAgainBelow) {
  screen().SetCursor(5, 1);
  terminal.Type("Smith, John\r\"Smith, John\"\r");
  Text name = "old";
  ReadLine("Name", name);
  EXPECT_EQ(Row(5), Padded("Name? Smith, John"));
  EXPECT_EQ(Row(6), Padded(""));
  EXPECT_EQ(Row(7), Padded("Redo from start"));
  EXPECT_EQ(Row(8), Padded("Name? \"Smith, John\""));
  EXPECT_EQ(name, "Smith, John");
}

TEST_F(LineReaderTest, VariableKeepsItsValueUntilAReplyIsAccepted) {
  terminal.Type("a,b\r");
  terminal.Press(CharKey(3));
  Text name = "old";
  EXPECT_THROW(ReadLine("Name", name), ProgramEnd);
  EXPECT_EQ(name, "old");
}

TEST_F(LineReaderTest, EnterAloneGivesTheEmptyText) {
  terminal.Press(kEnter);
  Text name = "old";
  ReadLine("Name", name);
  EXPECT_EQ(name, "");
}

TEST_F(LineReaderTest, ControlBytesAreEchoedAsGlyphs) {
  terminal.Type("\x01\x7F\x1A\r");
  Text reply;
  ReadLine("", reply);
  EXPECT_EQ(Row(1), Padded("? \x01\x7F\x1A"));
  EXPECT_EQ(reply, "\x01\x7F\x1A");
}

TEST_F(LineReaderTest, EchoUsesTheCurrentColours) {
  screen().SetColors(14, 4);
  terminal.Type("x\r");
  Text reply;
  ReadLine("P", reply);
  EXPECT_EQ(screen().At(1, 4).ch, 'x');
  EXPECT_EQ(screen().At(1, 4).attr, 0x4E);
}

TEST_F(LineReaderTest, ReplyPastColumn80ContinuesOnTheNextRow) {
  screen().SetCursor(3, 1);
  const std::string reply(100, 'a');
  terminal.Type(reply + "\r");
  Text got;
  ReadLine("P", got);
  EXPECT_EQ(Row(3), "P? " + std::string(77, 'a'));
  EXPECT_EQ(Row(4), Padded(std::string(23, 'a')));
  EXPECT_EQ(got, reply);
  EXPECT_EQ(screen().Row(), 5);
}

TEST_F(LineReaderTest, LineEndAfterEnterIsFromTheCursorsRow) {
  screen().SetCursor(3, 1);
  terminal.Type(std::string(100, 'a'));
  terminal.Press(kHome);
  terminal.Press(kEnter);
  Text got;
  ReadLine("P", got);
  EXPECT_EQ(screen().Row(), 4);  // the cursor stood on row 3
  EXPECT_EQ(screen().Column(), 1);
}

TEST_F(LineReaderTest, RunningPastRow24ScrollsRows1To24) {
  screen().SetCursor(23, 1);
  screen().WriteText("marker");
  screen().SetCursor(24, 1);
  terminal.Type(std::string(100, 'a') + "\r");
  Text got;
  ReadLine("P", got);
  // One scroll for the second row of the reply, one for the line end after Enter.
  EXPECT_EQ(Row(21), Padded("marker"));
  EXPECT_EQ(Row(22), "P? " + std::string(77, 'a'));
  EXPECT_EQ(Row(23), Padded(std::string(23, 'a')));
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(Row(25), Padded(""));
  EXPECT_EQ(screen().Row(), 24);
  EXPECT_EQ(got, std::string(100, 'a'));
}

TEST_F(LineReaderTest, ReplyFillingRow24ExactlyDoesNotScrollUntilEnter) {
  screen().SetCursor(23, 1);
  screen().WriteText("marker");
  screen().SetCursor(24, 1);
  terminal.Type(std::string(77, 'a'));
  terminal.Press(CharKey(3));
  Text got;
  EXPECT_THROW(ReadLine("P", got), ProgramEnd);
  EXPECT_EQ(Row(23), Padded("marker"));
  EXPECT_EQ(Row(24), "P? " + std::string(77, 'a'));
  EXPECT_EQ(screen().Row(), 24);
  EXPECT_EQ(screen().Column(), 81);
}

TEST_F(LineReaderTest, PromptThatFillsTheRowStartsTheReplyOnTheNextRow) {
  screen().SetCursor(2, 1);
  const std::string prompt(78, 'p');
  terminal.Type("xy\r");
  Text got;
  ReadLine(prompt, got);
  EXPECT_EQ(Row(2), prompt + "? ");
  EXPECT_EQ(Row(3), Padded("xy"));
  EXPECT_EQ(got, "xy");
}

TEST_F(LineReaderTest, ShortenedLineBlanksOnlyTheCellsItUsed) {
  screen().SetCursor(2, 1);
  screen().WriteText(std::string(80, '#'));
  screen().SetCursor(2, 1);
  terminal.Type("abcdef\b\b\b\r");
  Text got;
  ReadLine("P", got);
  EXPECT_EQ(Row(2), "P? abc   " + std::string(71, '#'));
  EXPECT_EQ(got, "abc");
}

TEST_F(LineReaderTest, EscBlanksAWrappedLine) {
  terminal.Type(std::string(90, 'a'));
  terminal.Press(kEsc);
  terminal.Type("b\r");
  Text got;
  ReadLine("P", got);
  EXPECT_EQ(Row(1), Padded("P? b"));
  EXPECT_EQ(Row(2), Padded(""));
  EXPECT_EQ(got, "b");
}

TEST_F(LineReaderTest, LeftFromColumn1GoesToColumn80OfTheRowAbove) {
  terminal.Type(std::string(80, 'a'));  // "P? " + 77 on row 1, 3 on row 2
  for (int i = 0; i < 4; ++i) terminal.Press(kLeft);
  terminal.Type("X\r");
  Text got;
  ReadLine("P", got);
  EXPECT_EQ(screen().At(1, 80).ch, 'X');
  EXPECT_EQ(got, std::string(76, 'a') + "X" + std::string(3, 'a'));
}

TEST_F(LineReaderTest, TypeAheadAfterEnterIsLeftForTheNextRead) {
  terminal.Type("abc\rxyz\r");
  Text first, second;
  ReadLine("A", first);
  EXPECT_EQ(terminal.keys.size(), 4u);
  ReadLine("B", second);
  EXPECT_EQ(first, "abc");
  EXPECT_EQ(second, "xyz");
}

TEST_F(LineReaderTest, WaitingKeysAreDrawnSixteenAtATime) {
  terminal.Type(std::string(40, 'k') + "\r");
  Text got;
  ReadLine("P", got);
  EXPECT_EQ(got, std::string(40, 'k'));
  EXPECT_EQ(terminal.presents, 3);  // 16 + 16 + 9 keys
}

// The keyboard cannot deliver 224, 240 and 253, first key of a read or inside a batch alike.
TEST_F(LineReaderTest, WithheldCharactersNeverReachTheReply) {
  for (const Key key : {CharKey(224), CharKey('a'), CharKey(240), CharKey(253), CharKey('b')}) {
    terminal.Press(key);
  }
  terminal.Press(kEnter);
  Text reply;
  ReadLine("", reply);
  EXPECT_EQ(reply, "ab");
  EXPECT_EQ(Row(1), Padded("? ab"));
}

TEST_F(LineReaderTest, The256thCharacterIsRefusedWithABeep) {
  terminal.Type(std::string(256, 'z') + "\r");
  Text got;
  ReadLine("", got);
  EXPECT_EQ(got, std::string(255, 'z'));
  EXPECT_EQ(terminal.bells, 1);
}

// Row 25 never scrolls, so a reply that starts there has only the rest of that row.
TEST_F(LineReaderTest, ReplyOnTheStatusRowIsKeptToThatRow) {
  screen().SetCursor(24, 1);
  screen().WriteText("above");
  screen().SetCursor(25, 70);
  terminal.Type("0123456789\r");
  Text got;
  ReadLine("P", got);
  EXPECT_EQ(got, "01234567");
  EXPECT_EQ(terminal.bells, 2);
  EXPECT_EQ(Row(25), Padded(std::string(69, ' ') + "P? 01234567"));
  EXPECT_EQ(Row(23), Padded("above"));  // the line end after Enter scrolled once
}

TEST_F(LineReaderTest, CtrlTSwitchesTheKeyLabelLine) {
  terminal.Press(kCtrlT);
  terminal.Type("a\r");
  Text got;
  ReadLine("P", got);
  EXPECT_TRUE(screen().KeyLabelLine());
  EXPECT_EQ(Row(25).substr(0, 17), "1       2       3");
  terminal.Press(kCtrlT);
  terminal.Press(kEnter);
  ReadLine("P", got);
  EXPECT_FALSE(screen().KeyLabelLine());
  EXPECT_EQ(Row(25), Padded(""));
}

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
    EXPECT_EQ(end.kind, ProgramEnd::Kind::Break);
  }
  EXPECT_EQ(Row(4), Padded("P? abc"));
  EXPECT_EQ(screen().Row(), 4);
  EXPECT_EQ(screen().Column(), 7);
  EXPECT_EQ(terminal.flushed, 3);
  EXPECT_EQ(screen().Cursor(), CursorShape::Hidden);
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
  const std::vector<CursorShape> expected = {CursorShape::Underline, CursorShape::Underline,
                                             CursorShape::HalfBlock, CursorShape::HalfBlock,
                                             CursorShape::Underline, CursorShape::Underline};
  ASSERT_EQ(keys_.seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(keys_.seen[i].shape, expected[i]);
  EXPECT_EQ(screen().Cursor(), CursorShape::Hidden);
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
  EXPECT_EQ(keys_.seen[2].shape, CursorShape::Underline);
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

// --- EditLine ---------------------------------------------------------------------------

TEST_F(LineReaderTest, EditLineShowsTheInitialTextAndReturnsItAsTyped) {
  screen().SetCursor(6, 10);
  terminal.Type("\b\by, \"Jr\"\r");
  const EditedLine got = EditLine("Name: ", "Smith", false);
  EXPECT_EQ(got.text, "Smiy, \"Jr\"");
  EXPECT_FALSE(got.left);
  EXPECT_EQ(Row(6), Padded(std::string(9, ' ') + "Name: Smiy, \"Jr\""));
  EXPECT_EQ(screen().Row(), 7);
}

TEST_F(LineReaderTest, EditLineLeavesOnEscOnlyFromAnEmptyLineWhenAsked) {
  terminal.Press(kEsc);  // erases "Smith"
  terminal.Press(kEsc);  // leaves
  const EditedLine left = EditLine("Name: ", "Smith", true);
  EXPECT_TRUE(left.left);
  EXPECT_EQ(left.text, "");

  terminal.Press(kEsc);
  terminal.Press(kEsc);
  terminal.Type("a\r");
  const EditedLine stayed = EditLine("Name: ", "Smith", false);
  EXPECT_FALSE(stayed.left);
  EXPECT_EQ(stayed.text, "a");
}

}  // namespace
}  // namespace tavex
