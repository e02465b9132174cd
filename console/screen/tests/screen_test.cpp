#include "console/screen/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/fatal_code.h"
#include "console/testing/print_case.h"

namespace tavex {
namespace {

using testing::PrintTo;

using testing::Padded;
using testing::ScreenRow;

void ExpectIllegalFunctionCall(const std::function<void()>& call) {
  EXPECT_EQ(testing::FatalCodeOf(call), 5);
}

struct Position {
  int row;
  int column;
};

// Writing texts: where each one lands and where the cursor ends.
struct WriteCase {
  const char* name;
  Position start;
  std::string before;  // written with WriteText first, from the start position
  std::string text;
  bool line;  // WriteLine instead of WriteText
  Position cursor;
  std::vector<std::pair<int, std::string>> rows;  // row number, its padded text
};

class ScreenWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ScreenWriting, PlacesTextAndCursor) {
  const WriteCase& c = GetParam();
  Screen s;
  s.SetCursor(c.start.row, c.start.column);
  s.WriteText(c.before);
  if (c.line) {
    s.WriteLine(c.text);
  } else {
    s.WriteText(c.text);
  }
  EXPECT_EQ(s.Row(), c.cursor.row);
  EXPECT_EQ(s.Column(), c.cursor.column);
  for (const auto& [row, text] : c.rows)
    EXPECT_EQ(ScreenRow(s, row), Padded(text)) << "row " << row;
}

const std::string k80(80, 'A');
const std::string k100 = std::string(80, 'B') + std::string(20, 'C');

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenWriting,
    ::testing::Values(
        WriteCase{"EmptyLineAtColumnOne", {3, 1}, "", "", true, {4, 1}, {{3, ""}, {4, ""}}},
        WriteCase{
            "EightyBytesLineMovesDownOnce", {3, 1}, "", k80, true, {4, 1}, {{3, k80}, {4, ""}}},
        WriteCase{"EightyBytesTextLeavesLineFull", {3, 1}, "", k80, false, {3, 81}, {{3, k80}}},
        WriteCase{"TooLongForRoomStartsNextRow",
                  {3, 75},
                  "",
                  "0123456789",
                  false,
                  {4, 11},
                  {{3, ""}, {4, "0123456789"}}},
        WriteCase{"EmptyTextNeverEndsLine", {3, 75}, "", "", false, {3, 75}, {{4, ""}}},
        WriteCase{"ExactRoomStaysOnRow",
                  {3, 75},
                  "",
                  "012345",
                  false,
                  {3, 81},
                  {{3, std::string(74, ' ') + "012345"}, {4, ""}}},
        WriteCase{"LongTextFromColumnOneWraps",
                  {3, 1},
                  "",
                  k100,
                  false,
                  {4, 21},
                  {{3, std::string(80, 'B')}, {4, std::string(20, 'C')}}},
        WriteCase{"LongTextElsewhereStartsNextRow",
                  {3, 1},
                  "xy",
                  k100,
                  false,
                  {5, 21},
                  {{3, "xy"}, {4, std::string(80, 'B')}, {5, std::string(20, 'C')}}},
        WriteCase{"TextAfterLineFullStartsNextRow",
                  {3, 1},
                  k80,
                  "z",
                  false,
                  {4, 2},
                  {{3, k80}, {4, "z"}}},
        WriteCase{"LineEndAfterLineFullMovesOnce", {3, 1}, k80, "", true, {4, 1}, {{4, ""}}},
        WriteCase{"ControlByteOtherThanTableIsShown",
                  {3, 1},
                  "",
                  std::string("a\x1b\x01"
                              "b"),
                  false,
                  {3, 5},
                  {{3,
                    "a\x1b\x01"
                    "b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenLineEnd, RowTwentyFourScrollsOnlyOnTheNextCharacter) {
  Screen s;
  s.WriteText("top");
  s.SetCursor(25, 1);
  s.WriteText("status");
  s.SetCursor(24, 1);
  s.WriteText(k80);
  EXPECT_EQ(ScreenRow(s, 1), Padded("top"));  // column 80 of row 24 written, no scroll yet
  EXPECT_EQ(s.Column(), 81);

  s.SetColors(4, 15);
  s.WriteText("n");
  EXPECT_EQ(ScreenRow(s, 23), k80);
  EXPECT_EQ(ScreenRow(s, 24), Padded("n"));
  EXPECT_EQ(s.At(24, 2), (Cell{' ', 0x74}));  // blanks of the scroll in the current colours
  EXPECT_EQ(ScreenRow(s, 25), Padded("status"));
  EXPECT_EQ(ScreenRow(s, 1), Padded(""));  // "top" scrolled away
}

TEST(ScreenLineEnd, OnStatusRowGoesToRowTwentyFourAndScrolls) {
  Screen s;
  s.SetCursor(2, 1);
  s.WriteText("second");
  s.SetCursor(24, 1);
  s.WriteText("bottom");
  s.SetCursor(25, 1);
  s.WriteLine("status");
  EXPECT_EQ(s.Row(), 24);
  EXPECT_EQ(s.Column(), 1);
  EXPECT_EQ(ScreenRow(s, 1), Padded("second"));
  EXPECT_EQ(ScreenRow(s, 23), Padded("bottom"));
  EXPECT_EQ(ScreenRow(s, 24), Padded(""));
  EXPECT_EQ(ScreenRow(s, 25), Padded("status"));
}

// Every byte goes through WriteText exactly as through WriteChar, alone or inside a text that
// fits behind the cursor (WriteText copies such a text straight into the row when it holds no
// control byte, so its idea of a control byte must be WriteChar's).
struct Written {
  Screen screen;
  int bells = 0;
  explicit Written(Position start) {
    screen.bell = [this] { ++bells; };
    screen.PlaceCursor(start.row, start.column);
  }
};

::testing::AssertionResult SameScreens(const Written& a, const Written& b) {
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      if (!(a.screen.At(r, c) == b.screen.At(r, c))) {
        return ::testing::AssertionFailure() << "cell " << r << "," << c << " differs";
      }
    }
  }
  if (a.screen.Row() != b.screen.Row() || a.screen.Column() != b.screen.Column()) {
    return ::testing::AssertionFailure()
           << "cursor " << a.screen.Row() << "," << a.screen.Column() << " against "
           << b.screen.Row() << "," << b.screen.Column();
  }
  if (a.bells != b.bells) return ::testing::AssertionFailure() << "bells differ";
  return ::testing::AssertionSuccess();
}

TEST(ScreenWriteText, EveryByteAsWriteCharWritesIt) {
  for (const Position start :
       {Position{5, 10}, Position{1, 1}, Position{24, 70}, Position{25, 60}}) {
    for (int byte = 0; byte < 256; ++byte) {
      const Text text = Text("a") + static_cast<char>(byte) + "z";
      Written by_text(start);
      by_text.screen.WriteText(text);
      Written by_char(start);
      for (const char c : text) by_char.screen.WriteChar(static_cast<std::uint8_t>(c));
      EXPECT_TRUE(SameScreens(by_text, by_char))
          << "byte " << byte << " from " << start.row << "," << start.column;
      Written alone_text(start);
      alone_text.screen.WriteText(Text(1, static_cast<char>(byte)));
      Written alone_char(start);
      alone_char.screen.WriteChar(static_cast<std::uint8_t>(byte));
      EXPECT_TRUE(SameScreens(alone_text, alone_char))
          << "byte " << byte << " alone from " << start.row << "," << start.column;
    }
  }
}

// Control bytes: the cursor after one byte written from a start position.
struct ControlCase {
  std::uint8_t byte;
  Position start;
  Position cursor;
};

void PrintTo(const ControlCase& c, std::ostream* out) {
  *out << "byte " << int{c.byte} << " at " << c.start.row << "," << c.start.column;
}

class ScreenControlByte : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ScreenControlByte, MovesCursor) {
  const ControlCase& c = GetParam();
  Screen s;
  s.PlaceCursor(c.start.row, c.start.column);
  s.WriteChar(c.byte);
  EXPECT_EQ(s.Row(), c.cursor.row) << int{c.byte};
  EXPECT_EQ(s.Column(), c.cursor.column) << int{c.byte};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenControlByte,
    ::testing::Values(ControlCase{28, {5, 10}, {5, 11}}, ControlCase{28, {5, 80}, {6, 1}},
                      ControlCase{28, {24, 80}, {24, 80}}, ControlCase{28, {25, 10}, {25, 11}},
                      ControlCase{28, {25, 80}, {25, 80}}, ControlCase{29, {5, 10}, {5, 9}},
                      ControlCase{29, {5, 1}, {4, 80}}, ControlCase{29, {1, 1}, {1, 1}},
                      ControlCase{29, {25, 1}, {25, 1}}, ControlCase{30, {5, 10}, {4, 10}},
                      ControlCase{30, {1, 10}, {1, 10}}, ControlCase{30, {25, 10}, {25, 10}},
                      ControlCase{31, {5, 10}, {6, 10}}, ControlCase{31, {24, 10}, {24, 10}},
                      ControlCase{31, {25, 10}, {25, 10}}, ControlCase{11, {5, 10}, {1, 1}},
                      ControlCase{10, {5, 10}, {6, 1}}, ControlCase{13, {5, 10}, {6, 1}},
                      ControlCase{9, {5, 1}, {5, 9}}, ControlCase{9, {5, 3}, {5, 9}},
                      ControlCase{9, {5, 9}, {5, 17}}, ControlCase{9, {5, 80}, {5, 81}},
                      ControlCase{9, {5, 81}, {6, 9}}, ControlCase{7, {5, 10}, {5, 10}}));

TEST(ScreenControlBytes, TabWritesBlanksInCurrentColours) {
  Screen s;
  s.WriteText("xxxxxxxxxx");
  s.SetCursor(1, 3);
  s.SetColors(14, 1);
  s.WriteText("\t");
  EXPECT_EQ(ScreenRow(s, 1), Padded("xx      xx"));
  EXPECT_EQ(s.At(1, 3).attr, 0x1E);
  EXPECT_EQ(s.At(1, 9).attr, 0x07);
}

TEST(ScreenControlBytes, BellRingsWithoutWriting) {
  Screen s;
  int rings = 0;
  s.bell = [&] { ++rings; };
  s.WriteText("a\ab");
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(ScreenRow(s, 1), Padded("ab"));
}

TEST(ScreenControlBytes, FormFeedClears) {
  Screen s;
  s.WriteText("gone");
  s.SetColors(7, 1);
  s.WriteText("\f");
  EXPECT_EQ(ScreenRow(s, 1), Padded(""));
  EXPECT_EQ(s.At(1, 1).attr, 0x17);
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
}

struct ColourCase {
  int foreground;
  int background;
  std::uint8_t attribute;
};

void PrintTo(const ColourCase& c, std::ostream* out) {
  *out << "colours " << c.foreground << " on " << c.background;
}

class ScreenColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ScreenColours, BuildAttribute) {
  const ColourCase& c = GetParam();
  Screen s;
  s.SetColors(c.foreground, c.background);
  s.WriteText("x");
  EXPECT_EQ(s.At(1, 1).attr, c.attribute);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenColours,
                         ::testing::Values(ColourCase{7, 0, 0x07}, ColourCase{4, 15, 0x74},
                                           ColourCase{15, 4, 0x4F}, ColourCase{15, 0, 0x0F},
                                           ColourCase{16, 0, 0x80}, ColourCase{27, 9, 0x9B},
                                           ColourCase{31, 15, 0xFF}));

TEST(ScreenColoursState, ForegroundAloneKeepsBackground) {
  Screen s;
  s.SetColors(1, 4);
  s.SetColors(14);
  EXPECT_EQ(s.Foreground(), 14);
  EXPECT_EQ(s.Background(), 4);
  EXPECT_EQ(s.Attribute(), 0x4E);
}

TEST(ScreenColoursState, ClearScreenInColoursThenTextInThem) {
  Screen s;
  s.WriteText("old");
  s.SetColors(4, 15);
  EXPECT_EQ(s.At(1, 1).attr, 0x07);  // SetColors recolours nothing
  s.ClearScreen();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.At(r, c), (Cell{' ', 0x74}));
  }
  s.WriteText("red");
  EXPECT_EQ(s.At(1, 1), (Cell{'r', 0x74}));
}

TEST(ScreenErrors, ArgumentsOutOfRangeChangeNothing) {
  const std::vector<std::pair<const char*, std::function<void(Screen&)>>> calls = {
      {"row 0", [](Screen& s) { s.SetCursor(0, 1); }},
      {"row 26", [](Screen& s) { s.SetCursor(26, 1); }},
      {"row -1", [](Screen& s) { s.SetCursor(-1, 1); }},
      {"row 256", [](Screen& s) { s.SetCursor(256, 1); }},
      {"column 0", [](Screen& s) { s.SetCursor(1, 0); }},
      {"column 81", [](Screen& s) { s.SetCursor(1, 81); }},
      {"column -5", [](Screen& s) { s.SetCursor(1, -5); }},
      {"foreground 32", [](Screen& s) { s.SetColors(32); }},
      {"foreground -1", [](Screen& s) { s.SetColors(-1, 0); }},
      {"background 16", [](Screen& s) { s.SetColors(7, 16); }},
      {"background -1", [](Screen& s) { s.SetColors(7, -1); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Screen s;
    s.SetCursor(3, 4);
    s.SetColors(2, 1);
    ExpectIllegalFunctionCall([&, &call = call] { call(s); });
    EXPECT_EQ(s.Row(), 3);
    EXPECT_EQ(s.Column(), 4);
    EXPECT_EQ(s.Attribute(), 0x12);
  }
}

TEST(ScreenKeyLabelLine, ShowsNumbersEveryEightColumns) {
  Screen s;
  s.SetCursor(25, 1);  // allowed while the line is off
  s.SetColors(0, 7);
  s.SetKeyLabelLine(true);
  std::string expected(80, ' ');
  for (int key = 1; key <= 10; ++key)
    expected.replace((key - 1) * 8, std::to_string(key).size(), std::to_string(key));
  EXPECT_EQ(ScreenRow(s, 25), expected);
  EXPECT_EQ(s.At(25, 80).attr, 0x70);
  EXPECT_EQ(ScreenRow(s, 25).substr(72, 2), "10");

  ExpectIllegalFunctionCall([&] { s.SetCursor(25, 1); });

  s.SetColors(7, 0);
  s.ClearScreen();
  EXPECT_EQ(ScreenRow(s, 25), expected);  // redrawn, not blanked
  EXPECT_EQ(s.At(25, 1).attr, 0x07);

  s.SetColors(7, 1);
  s.SetKeyLabelLine(false);
  EXPECT_EQ(ScreenRow(s, 25), Padded(""));
  EXPECT_EQ(s.At(25, 1).attr, 0x17);
  s.SetCursor(25, 1);
}

TEST(ScreenGlyphs, StoredWithoutControlAction) {
  Screen s;
  int rings = 0;
  s.bell = [&] { ++rings; };
  s.PutGlyph(7);
  s.PutGlyph(13);
  s.PutGlyph(12);
  EXPECT_EQ(rings, 0);
  EXPECT_EQ(ScreenRow(s, 1).substr(0, 3), "\a\r\f");
  EXPECT_EQ(s.Column(), 4);
}

TEST(ScreenGlyphs, FromLineFullWrapsAndScrollsLikeCharacters) {
  Screen s;
  s.WriteText("top");
  s.SetCursor(24, 1);
  s.WriteText(k80);
  s.PutGlyph('g');
  EXPECT_EQ(s.Row(), 24);
  EXPECT_EQ(s.Column(), 2);
  EXPECT_EQ(ScreenRow(s, 23), k80);
  EXPECT_EQ(ScreenRow(s, 24), Padded("g"));
}

TEST(ScreenTeletype, ReportLinesScrollAllRowsAndKeepColours) {
  Screen s;
  s.SetColors(14, 1);
  s.ClearScreen();
  s.WriteText("top");
  s.SetCursor(25, 1);
  s.WriteText("status");
  s.SetColors(7, 0);
  for (const char c : std::string("\r\nab\bc")) s.WriteTeletype(static_cast<std::uint8_t>(c));
  EXPECT_EQ(ScreenRow(s, 24), Padded("status"));  // row 25 scrolled up too
  EXPECT_EQ(ScreenRow(s, 25), Padded("ac"));
  EXPECT_EQ(ScreenRow(s, 1), Padded(""));
  EXPECT_EQ(s.At(25, 1).attr, 0x1E);  // the teletype writes characters only
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Column(), 3);
}

TEST(ScreenTeletype, WrapsRightAfterColumnEighty) {
  Screen s;
  s.SetCursor(5, 80);
  s.WriteTeletype('x');
  EXPECT_EQ(s.Row(), 6);
  EXPECT_EQ(s.Column(), 1);
  s.WriteTeletype('\n');
  EXPECT_EQ(s.Row(), 7);
  EXPECT_EQ(s.Column(), 1);  // LF keeps the column

  s.SetCursor(8, 1);
  s.WriteText(k80);  // line-full
  s.WriteTeletype('y');
  EXPECT_EQ(s.At(9, 1).ch, 'y');
  EXPECT_EQ(s.Column(), 2);
}

}  // namespace
}  // namespace tavex
