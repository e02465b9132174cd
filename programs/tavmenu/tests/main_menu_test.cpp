#include "programs/tavmenu/main_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "console/base/fatal.h"
#include "console/keys/keys.h"
#include "console/testing/golden_screen.h"
#include "menu_fixture.h"

namespace tavex {
namespace {

using testing::GoldenScreen;
using testing::MenuFixture;
using testing::ReadGoldenScreen;
using testing::ScopedEnv;

// Every cell of the screen: its byte and its attribute.
void ExpectScreen(const Screen& screen, const GoldenScreen& golden) {
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell expected{static_cast<std::uint8_t>(golden.rows[r][c - 1]), golden.attrs[r][c]};
      EXPECT_EQ(screen.At(r, c), expected) << "row " << r << " column " << c;
    }
  }
}

// The menu, with the notice under it when a wrong key was typed.
GoldenScreen Menu(bool notice = false) {
  GoldenScreen menu = ReadGoldenScreen("menu.screen");
  if (notice) menu.Put(23, 23, 0x0E, "IMPROPER RESPONSE - MUST BE (1 - 3)");
  return menu;
}

class MainMenuTest : public ::testing::Test, public MenuFixture {
 protected:
  // Runs the menu until the keys run out (the double then throws) or the program ends.
  std::optional<ProgramEnd> Run() { return testing::RunUntilEnd(RunMainMenu); }
};

TEST_F(MainMenuTest, DrawsTheBoxedMenuAndWaitsForAKey) {
  EXPECT_FALSE(Run());
  ExpectScreen(screen(), Menu());
  EXPECT_EQ(screen().Cursor(), CursorShape::kHidden);
  EXPECT_THAT(speaker.Sounded(), ::testing::IsEmpty());
}

TEST_F(MainMenuTest, ClearsTheFirstScreenWithTheStartUpBackground) {
  screen().SetColors(7, 1);
  Run();
  EXPECT_EQ(screen().At(1, 1).attr, 0x1E);
  EXPECT_EQ(screen().At(3, 18).attr, 0x1E);
  EXPECT_EQ(screen().At(20, 27).attr, 0x0F);
}

TEST_F(MainMenuTest, AnyOtherKeySoundsATonePrintsTheNoticeAndPromptsAgain) {
  const Key wrong[] = {CharKey('x'),       CharKey('X'),  CharKey(' '),         CharKey(13),
                       CharKey(27),        CharKey('0'),  CharKey('4'),         ScanKey(scan::kUp),
                       ScanKey(scan::kF1), CharKey(0xB1), ScanKey(scan::kCtrl2)};
  for (const Key key : wrong) {
    SCOPED_TRACE(::testing::Message() << "key " << int(key.ch) << "/" << int(key.scan));
    screen() = Screen{};
    terminal.keys.clear();
    terminal.Press(key);
    terminal.Press(key);
    const auto before = speaker.Sounded().size();
    EXPECT_FALSE(Run());
    ExpectScreen(screen(), Menu(true));
    // The prompt was written after the notice: the cursor stands below it.
    EXPECT_EQ(screen().Row(), 21);
    EXPECT_EQ(screen().Column(), 1);
    TheConsole().tones->WaitUntilIdle();
    const std::vector<int> sounds = speaker.Sounded();
    EXPECT_THAT(std::vector<int>(sounds.begin() + static_cast<long>(before), sounds.end()),
                ::testing::ElementsAre(500, 500));
  }
}

TEST_F(MainMenuTest, ChoiceThreeClearsToBlackAndEnds) {
  terminal.Type("x3");
  const auto end = Run();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, ProgramEnd::Kind::kNormal);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen().At(r, c), (Cell{' ', 0x0F}));
  }
}

TEST_F(MainMenuTest, AStartedProgramIsFollowedByTheWholeMenuAgain) {
  ScopedEnv comspec("COMSPEC", "/bin/true");
  for (const char* choice : {"1", "2"}) {
    screen() = Screen{};
    terminal.keys.clear();
    terminal.Type(std::string("x") + choice);
    terminal.suspends = 0;
    EXPECT_FALSE(Run());
    EXPECT_EQ(terminal.suspends, 1) << choice;
    ExpectScreen(screen(), Menu());  // the notice is gone
  }
}

}  // namespace
}  // namespace tavex
