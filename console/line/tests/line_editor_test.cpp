#include "console/line/line_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "console/testing/key_sequence.h"
#include "console/testing/print_case.h"

namespace tavex {
namespace {

using testing::PrintTo;

constexpr auto& Seq = testing::KeySequence;

const Key kLeft = ScanKey(scan::kLeft);
const Key kRight = ScanKey(scan::kRight);
const Key kHome = ScanKey(scan::kHome);
const Key kEnd = ScanKey(scan::kEnd);
const Key kIns = ScanKey(scan::kIns);
const Key kDel = ScanKey(scan::kDel);
const Key kCtrlLeft = ScanKey(scan::kCtrlLeft);
const Key kCtrlRight = ScanKey(scan::kCtrlRight);
const Key kCtrlEnd = ScanKey(scan::kCtrlEnd);
const Key kBs = CharKey(8);
const Key kTab = CharKey(9);
const Key kEsc = CharKey(27);

EditResult Feed(LineEditor& editor, const std::vector<Key>& keys) {
  EditResult last = EditResult::kContinue;
  for (const Key k : keys) last = editor.Apply(k).result;
  return last;
}

struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string buffer;
  std::size_t position;
  EditMode mode = EditMode::kOvertype;
};

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, LeavesBufferPositionAndMode) {
  const EditCase& c = GetParam();
  LineEditor editor;
  Feed(editor, c.keys);
  EXPECT_EQ(editor.Buffer(), c.buffer);
  EXPECT_EQ(editor.Position(), c.position);
  EXPECT_EQ(editor.Mode(), c.mode);
}

const std::string kCtrlLetters = "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A";

INSTANTIATE_TEST_SUITE_P(
    Keys, EditTable,
    ::testing::Values(
        EditCase{"Typing", Seq({"abc"}), "abc", 3},
        EditCase{"OvertypeReplaces", Seq({"abc", kHome, "X"}), "Xbc", 1},
        EditCase{"InsertInserts", Seq({"abc", kHome, kIns, "XY"}), "XYabc", 2, EditMode::kInsert},
        EditCase{"CtrlRIsIns", Seq({"ab", kHome, CharKey(18), "X"}), "Xab", 1, EditMode::kInsert},
        EditCase{"InsTwiceIsOvertype", Seq({"ab", kHome, kIns, kIns, "X"}), "Xb", 1},
        EditCase{"HighAndDelBytesAreTyped", Seq({CharKey(127), CharKey(128), CharKey(255)}),
                 "\x7F\x80\xFF", 3},
        EditCase{"CtrlLettersAreTyped", Seq({kCtrlLetters.c_str()}), kCtrlLetters, 11},
        EditCase{"BackspaceAtEnd", Seq({"abc", kBs}), "ab", 2},
        EditCase{"BackspaceInMiddle", Seq({"abc", kLeft, kBs}), "ac", 1},
        EditCase{"BackspaceAtZeroDeletesUnder", Seq({"abc", kHome, kBs}), "bc", 0},
        EditCase{"BackspaceOnEmpty", Seq({kBs}), "", 0},
        EditCase{"DelUnderCursor", Seq({"abc", kHome, kDel}), "bc", 0},
        EditCase{"DelAtEnd", Seq({"abc", kDel}), "abc", 3},
        EditCase{"LeftStopsAtZero", Seq({"ab", kLeft, kLeft, kLeft}), "ab", 0},
        EditCase{"CtrlBracketIsLeft", Seq({"ab", CharKey(29)}), "ab", 1},
        EditCase{"RightInside", Seq({"abc", kHome, kRight}), "abc", 1},
        EditCase{"RightAtEndAppendsSpace", Seq({"ab", kRight}), "ab ", 3},
        EditCase{"CtrlBackslashIsRight", Seq({"ab", CharKey(28)}), "ab ", 3},
        EditCase{"HomeAndCtrlK", Seq({"abc", kHome, kEnd, CharKey(11)}), "abc", 0},
        EditCase{"EndAndCtrlN", Seq({"abc", kHome, kEnd, kHome, CharKey(14)}), "abc", 3},
        EditCase{"CtrlLeftToWordStart", Seq({"one two", kCtrlLeft}), "one two", 4},
        EditCase{"CtrlLeftTwice", Seq({"one two", kCtrlLeft, kCtrlLeft}), "one two", 0},
        EditCase{"CtrlLeftOverTrailingBlanks", Seq({"one, two..", CharKey(2)}), "one, two..", 5},
        EditCase{"CtrlLeftInsideWord", Seq({"one two", kLeft, kCtrlLeft}), "one two", 4},
        EditCase{"CtrlRightToNextWord", Seq({"one two", kHome, kCtrlRight}), "one two", 4},
        EditCase{"CtrlRightFromMidWord", Seq({"one, two", kHome, kRight, CharKey(6)}), "one, two",
                 5},
        EditCase{"CtrlRightToEnd", Seq({"one two", kHome, kCtrlRight, kCtrlRight}), "one two", 7},
        EditCase{"CtrlEndCutsRest", Seq({"abcdef", kHome, kRight, kRight, kCtrlEnd}), "ab", 2},
        EditCase{"CtrlEIsCtrlEnd", Seq({"abcdef", kLeft, CharKey(5)}), "abcde", 5},
        EditCase{"EscErases", Seq({"abc", kLeft, kEsc}), "", 0},
        EditCase{"CtrlUErases", Seq({"abc", CharKey(21), "x"}), "x", 1},
        EditCase{"TabFromZero", Seq({kTab}), "        ", 8},
        EditCase{"TabToNextStop", Seq({"abc", kTab, "d"}), "abc     d", 9},
        EditCase{"TabOvertypes", Seq({"abcdefghij", kHome, kTab}), "        ij", 8},
        EditCase{"TabInserts", Seq({"ab", kHome, kIns, kTab}), "        ab", 8, EditMode::kInsert},
        EditCase{"CtrlIIsTab", Seq({"a", CharKey(9)}), "a       ", 8},
        EditCase{"CtrlJDoesNothing", Seq({"ab", CharKey(10)}), "ab", 2},
        EditCase{"FunctionKeysIgnored",
                 Seq({"a", ScanKey(scan::kF1), ScanKey(scan::kF1 + 9), ScanKey(scan::kF11),
                      ScanKey(scan::kF12)}),
                 "a", 1},
        EditCase{"UnknownScanIgnored", Seq({"a", ScanKey(0x01), ScanKey(0x45), ScanKey(0xFF)}), "a",
                 1},
        EditCase{"BreakGoesToEnd", Seq({"abc", kHome, CharKey(3)}), "abc", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Which keys switch insert mode off before acting, and which leave it alone.
struct ModeCase {
  const char* name;
  Key key;
  EditMode after;
};

class ModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTable, InsertModeAfterKey) {
  LineEditor editor;
  Feed(editor, Seq({"abc", kLeft, kIns}));
  editor.Apply(GetParam().key);
  EXPECT_EQ(editor.Mode(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ModeTable,
    ::testing::Values(ModeCase{"Enter", CharKey(13), EditMode::kOvertype},
                      ModeCase{"Left", kLeft, EditMode::kOvertype},
                      ModeCase{"CtrlBracket", CharKey(29), EditMode::kOvertype},
                      ModeCase{"Right", kRight, EditMode::kOvertype},
                      ModeCase{"Home", kHome, EditMode::kOvertype},
                      ModeCase{"CtrlK", CharKey(11), EditMode::kOvertype},
                      ModeCase{"End", kEnd, EditMode::kOvertype},
                      ModeCase{"CtrlLeft", kCtrlLeft, EditMode::kOvertype},
                      ModeCase{"CtrlRight", CharKey(6), EditMode::kOvertype},
                      ModeCase{"CtrlEnd", kCtrlEnd, EditMode::kOvertype},
                      ModeCase{"Esc", kEsc, EditMode::kOvertype},
                      ModeCase{"CtrlU", CharKey(21), EditMode::kOvertype},
                      ModeCase{"CtrlJ", CharKey(10), EditMode::kOvertype},
                      ModeCase{"CtrlC", CharKey(3), EditMode::kOvertype},
                      ModeCase{"Char", CharKey('x'), EditMode::kInsert},
                      ModeCase{"Backspace", kBs, EditMode::kInsert},
                      ModeCase{"Del", kDel, EditMode::kInsert},
                      ModeCase{"Tab", kTab, EditMode::kInsert},
                      ModeCase{"CtrlT", CharKey(20), EditMode::kInsert},
                      ModeCase{"BeepingUp", ScanKey(scan::kUp), EditMode::kInsert},
                      ModeCase{"F1", ScanKey(scan::kF1), EditMode::kInsert}),
    [](const auto& info) { return std::string(info.param.name); });

// What each kind of key reports, and that a reported beep leaves the line alone.
struct ResultCase {
  const char* name;
  Key key;
  EditResult result;
};

class ResultTable : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultTable, ReportsAndKeepsLineOnBeep) {
  LineEditor editor;
  Feed(editor, Seq({"ab", kLeft}));
  const EditOutcome out = editor.Apply(GetParam().key);
  EXPECT_EQ(out.result, GetParam().result);
  if (out.result == EditResult::kBeep) {
    EXPECT_EQ(editor.Buffer(), "ab");
    EXPECT_EQ(editor.Position(), 1u);
    EXPECT_EQ(out.changed_from, EditOutcome::kUnchanged);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ResultTable,
    ::testing::Values(ResultCase{"Enter", CharKey(13), EditResult::kAccepted},
                      ResultCase{"CtrlC", CharKey(3), EditResult::kBreak},
                      ResultCase{"CtrlBreak", kBreakKey, EditResult::kBreak},
                      ResultCase{"CtrlT", CharKey(20), EditResult::kToggleKeyLabels},
                      ResultCase{"Up", ScanKey(scan::kUp), EditResult::kBeep},
                      ResultCase{"Down", ScanKey(scan::kDown), EditResult::kBeep},
                      ResultCase{"PgUp", ScanKey(scan::kPgUp), EditResult::kBeep},
                      ResultCase{"PgDn", ScanKey(scan::kPgDn), EditResult::kBeep},
                      ResultCase{"RefusedCharacter", ScanKey(scan::kRefusedCharacter),
                                 EditResult::kBeep},
                      ResultCase{"CtrlHome", ScanKey(scan::kCtrlHome), EditResult::kBeep},
                      ResultCase{"CtrlPgDn", ScanKey(scan::kCtrlPgDn), EditResult::kBeep},
                      ResultCase{"CtrlPgUp", ScanKey(scan::kCtrlPgUp), EditResult::kBeep},
                      ResultCase{"ShiftTab", ScanKey(scan::kShiftTab), EditResult::kBeep},
                      ResultCase{"Ctrl2", ScanKey(scan::kCtrl2), EditResult::kBeep},
                      ResultCase{"CtrlPrtSc", ScanKey(scan::kCtrlPrtSc), EditResult::kBeep},
                      ResultCase{"AltQ", ScanKey(0x10), EditResult::kBeep},
                      ResultCase{"AltL", ScanKey(0x26), EditResult::kBeep},
                      ResultCase{"AltM", ScanKey(0x32), EditResult::kBeep},
                      ResultCase{"Alt1", ScanKey(scan::kAlt1), EditResult::kBeep},
                      ResultCase{"AltMinus", ScanKey(scan::kAltMinus), EditResult::kBeep},
                      ResultCase{"AltEquals", ScanKey(scan::kAltEquals), EditResult::kBeep},
                      ResultCase{"ShiftF1", ScanKey(scan::kShiftF1), EditResult::kBeep},
                      ResultCase{"AltF10", ScanKey(scan::kAltF1 + 9), EditResult::kBeep},
                      ResultCase{"ShiftF11", ScanKey(scan::kShiftF11), EditResult::kBeep},
                      ResultCase{"AltF12", ScanKey(scan::kAltF12), EditResult::kBeep},
                      ResultCase{"CtrlG", CharKey(7), EditResult::kBeep},
                      ResultCase{"CtrlL", CharKey(12), EditResult::kBeep},
                      ResultCase{"CtrlCaret", CharKey(30), EditResult::kBeep},
                      ResultCase{"CtrlUnderscore", CharKey(31), EditResult::kBeep},
                      ResultCase{"F5", ScanKey(scan::kF1 + 4), EditResult::kContinue},
                      ResultCase{"UnknownScan", ScanKey(0x45), EditResult::kContinue}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineEditorLimit, TheByteThatWouldMakeItLongerThan255IsRefused) {
  LineEditor editor;
  Feed(editor, Seq({std::string(255, 'x').c_str()}));
  for (const Key k : {CharKey('y'), kRight, kTab}) {
    EXPECT_EQ(editor.Apply(k).result, EditResult::kBeep);
  }
  EXPECT_EQ(editor.Buffer(), std::string(255, 'x'));
  // Overtyping inside a full line does not grow it, so it is allowed; inserting is not.
  Feed(editor, Seq({kHome, "y"}));
  EXPECT_EQ(editor.Buffer(), std::string(254, 'x').insert(0, 1, 'y'));
  EXPECT_EQ(Feed(editor, Seq({kIns, "z"})), EditResult::kBeep);
  EXPECT_EQ(editor.Buffer().size(), 255u);
}

TEST(LineEditorLimit, TabIsRefusedWholeWhenItsSpacesDoNotFit) {
  LineEditor editor;
  Feed(editor, Seq({std::string(250, 'x').c_str()}));
  EXPECT_EQ(editor.Apply(kTab).result, EditResult::kBeep);  // 6 spaces would make 256
  EXPECT_EQ(editor.Buffer(), std::string(250, 'x'));
  Feed(editor, Seq({kHome, kTab}));  // overtyping inside does not grow the line
  EXPECT_EQ(editor.Buffer(), std::string(8, ' ') + std::string(242, 'x'));
  EXPECT_EQ(editor.Position(), 8u);
}

TEST(LineEditorRedraw, ReportsFirstChangedByteAndOldLength) {
  struct Step {
    std::vector<Key> before;
    Key key;
    std::size_t changed_from;
    std::size_t old_length;
  };
  const std::size_t none = EditOutcome::kUnchanged;
  const Step steps[] = {
      {Seq({"abc"}), CharKey('d'), 3, 3},
      {Seq({"abc", kHome, kIns}), CharKey('d'), 0, 3},
      {Seq({"abcd", kLeft}), kBs, 2, 4},
      {Seq({"abcd", kHome}), kDel, 0, 4},
      {Seq({"abcd", kLeft, kLeft}), kCtrlEnd, 2, 4},
      {Seq({"abc"}), kEsc, 0, 3},
      {Seq({"abc"}), kLeft, none, 3},
      {Seq({"abc"}), kCtrlEnd, none, 3},
  };
  for (const Step& s : steps) {
    LineEditor editor;
    Feed(editor, s.before);
    const EditOutcome out = editor.Apply(s.key);
    EXPECT_EQ(out.changed_from, s.changed_from) << "after " << editor.Buffer();
    EXPECT_EQ(out.old_length, s.old_length) << "after " << editor.Buffer();
  }
}

// Over random keys the line stays within its limit, and the bytes before the reported first
// change are really unchanged, so redrawing from there is enough.
TEST(LineEditorRedraw, HintCoversEveryChangeOverRandomKeys) {
  const Key alphabet[] = {CharKey('a'), CharKey('b'), CharKey(' '), CharKey(','), kBs,
                          kTab,         kEsc,         kLeft,        kRight,       kHome,
                          kEnd,         kIns,         kDel,         kCtrlLeft,    kCtrlRight,
                          kCtrlEnd,     CharKey(10),  CharKey(200), CharKey(7)};
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  LineEditor editor;
  for (int step = 0; step < 20000; ++step) {
    const std::string before = editor.Buffer();
    const Key key = alphabet[pick(random)];
    const EditOutcome out = editor.Apply(key);
    const std::string& after = editor.Buffer();
    ASSERT_LE(after.size(), LineEditor::kMaxLength);
    ASSERT_LE(editor.Position(), after.size());
    ASSERT_EQ(out.old_length, before.size());
    const std::size_t same = std::min({out.changed_from, before.size(), after.size()});
    ASSERT_EQ(before.substr(0, same), after.substr(0, same)) << "step " << step;
    if (out.changed_from == EditOutcome::kUnchanged) {
      ASSERT_EQ(before, after) << "step " << step;
    }
  }
}

TEST(LineEditorStart, InitialTextIsEditedFromItsEnd) {
  LineEditor editor("hello");
  EXPECT_EQ(editor.Position(), 5u);
  EXPECT_EQ(editor.Mode(), EditMode::kOvertype);
  Feed(editor, Seq({kBs, kBs, "p!"}));
  EXPECT_EQ(editor.Buffer(), "help!");
}

TEST(LineEditorStart, OverlongInitialTextIsKeptButDoesNotGrow) {
  const std::string long_text(300, 'a');
  LineEditor editor(long_text);
  EXPECT_EQ(editor.Apply(CharKey('b')).result, EditResult::kBeep);
  EXPECT_EQ(editor.Buffer(), long_text);
  Feed(editor, Seq({kHome, "b"}));
  EXPECT_EQ(editor.Buffer(), "b" + std::string(299, 'a'));
}

TEST(LineEditorStart, NarrowCapacityRefusesGrowthBeyondIt) {
  LineEditor editor("", 3);
  EXPECT_EQ(Feed(editor, Seq({"abcd"})), EditResult::kBeep);
  EXPECT_EQ(editor.Buffer(), "abc");
}

TEST(LineEditorLeave, EscOnEmptyLineIsReportedOnlyWhenAsked) {
  LineEditor plain;
  EXPECT_EQ(plain.Apply(kEsc).result, EditResult::kContinue);

  LineEditor leaving("ab", LineEditor::kMaxLength, true);
  EXPECT_EQ(leaving.Apply(kEsc).result, EditResult::kContinue);  // first erases
  EXPECT_EQ(leaving.Buffer(), "");
  EXPECT_EQ(leaving.Apply(kEsc).result, EditResult::kLeaveRequested);
  EXPECT_EQ(leaving.Apply(CharKey(21)).result, EditResult::kLeaveRequested);
}

}  // namespace
}  // namespace tavex
