#include "console/core/console.h"

#include <gtest/gtest.h>

#include "console/base/fatal.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/fatal_code.h"
#include "console/testing/print_case.h"

namespace tavex {
namespace {

using testing::PrintTo;

using testing::ConsoleFixture;

// A terminal that notes how many presents had happened when the first key was taken.
class WatchedTerminal : public testing::FakeTerminal {
 public:
  Key WaitKey() override {
    if (presents_at_first_wait < 0) presents_at_first_wait = presents;
    return FakeTerminal::WaitKey();
  }
  int presents_at_first_wait = -1;
};

struct KeyCase {
  const char* name;
  Key key;
  std::uint8_t byte;
};

class ConsoleReadKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleReadKey, GivesOneByte) {
  ConsoleFixture f;
  f.terminal.Press(GetParam().key);
  EXPECT_EQ(ReadKey(), Text(1, static_cast<char>(GetParam().byte)));
  EXPECT_TRUE(f.terminal.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleReadKey,
    ::testing::Values(KeyCase{"Letter", CharKey('a'), 'a'}, KeyCase{"Enter", CharKey(13), 13},
                      KeyCase{"CtrlC", CharKey(3), 3}, KeyCase{"Accented", CharKey(130), 130},
                      KeyCase{"LeftArrow", ScanKey(scan::kLeft), 0},
                      KeyCase{"CtrlBreak", kBreakKey, 0}, KeyCase{"F12", ScanKey(scan::kF12), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleKeys, ExceptedCharactersAreSkipped) {
  ConsoleFixture f;
  for (const std::uint8_t ch : {253, 224, 240}) f.terminal.Press(CharKey(ch));
  f.terminal.Press(ScanKey(scan::kUp));
  f.terminal.Press(CharKey(240));
  f.terminal.Type("x");
  EXPECT_EQ(ReadRawKey(), ScanKey(scan::kUp));
  EXPECT_EQ(ReadKey(), "x");
}

TEST(ConsoleKeys, ScreenIsPresentedBeforeWaiting) {
  testing::BasicConsoleFixture<WatchedTerminal> f;
  WriteText("shown");
  f.terminal.Type("k");
  ReadKey();
  EXPECT_EQ(f.terminal.presents_at_first_wait, 1);
}

TEST(ConsoleFacade, WritesGoToTheModel) {
  ConsoleFixture f;
  SetColors(15, 4);
  ClearScreen();
  SetCursor(3, 5);
  WriteText("Name");
  WriteLine("");
  WriteLine("x");
  EXPECT_EQ(f.RowText(3).substr(4, 4), "Name");
  EXPECT_EQ(f.screen().At(3, 5).attr, 0x4F);
  EXPECT_EQ(f.RowText(4).substr(0, 1), "x");
  EXPECT_EQ(f.screen().Row(), 5);
}

TEST(ConsoleFacade, BellByteRingsTheTerminal) {
  ConsoleFixture f;
  WriteText("\a");
  EXPECT_EQ(f.terminal.bells, 1);
  Beep();
  EXPECT_EQ(f.terminal.bells, 2);
  EXPECT_GE(f.terminal.presents, 2);  // what is on the screen is shown with the bell
}

TEST(ConsoleFacade, ToneWithoutEngineStillValidates) {
  ConsoleFixture f;
  Tone(500, 2);
  Tone(20, 0);  // duration 0 only stops
  for (const auto& [frequency, duration] : {std::pair{20, 2.0}, {500, -1.0}, {32768, 2.0}}) {
    EXPECT_EQ(testing::FatalCodeOf([&, f = frequency, d = duration] { Tone(f, d); }), 5)
        << frequency << " " << duration;
  }
}

TEST(ConsoleFacade, EndProgramEndsNormally) {
  ConsoleFixture f;
  try {
    EndProgram();
    FAIL() << "EndProgram returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.kind, ProgramEnd::Kind::kNormal);
  }
}

TEST(ConsoleFacade, ArgumentErrorsReachTheProgram) {
  ConsoleFixture f;
  EXPECT_THROW(SetCursor(26, 1), ProgramEnd);
  EXPECT_THROW(SetColors(32), ProgramEnd);
  EXPECT_THROW(SetColors(0, 16), ProgramEnd);
}

}  // namespace
}  // namespace tavex
