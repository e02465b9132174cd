#include "menu/main_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "console/fatal.h"
#include "console/keys/keys.h"
#include "menu_fixture.h"

namespace tavex {
namespace {

using testing::Cp437;
using testing::MenuFixture;
using testing::ScopedEnv;

struct Expected {
  int row;
  int column;
  std::uint8_t attr;
  const char* glyphs;
};

// The menu as it must look, written with the glyphs the screen shows.
const Expected kMenu[] = {
    {3, 18, 0x0E, "TAVEX ver 2.3   HP LASER JET ENVELOPE PRINTER"},
    {5, 17, 0x0B, "╓─────────────────────────────────────────────╖"},
    {6, 17, 0x0B, "║                                             ╠═╗"},
    {7, 17, 0x0B, "║  1. ENTER/PRINT data from keyboard          ║ ║"},
    {8, 17, 0x0B, "║                                             ║ ║"},
    {9, 17, 0x0B, "║  2. SEARCH DATABASE for names & addresses   ║ ║"},
    {10, 17, 0x0B, "║                                             ║ ║"},
    {11, 17, 0x0B, "║"},
    {11, 18, 0x0C, "  3. EXIT Program            "},
    {11, 47, 0x0B, "                ║ ║"},
    {12, 17, 0x0B, "║                                             ║ ║"},
    {13, 17, 0x0B, "╙────╥────────────────────────────────────────╜ ║"},
    {14, 17, 0x0B, "     ╙──────────────────────────────────────────╜"},
    {20, 27, 0x0F, "  Enter your choice 1-3 "},
};

// Every cell of the screen: the texts above where they stand, the rest blank in colour 14.
void ExpectScreen(const Screen& screen, const std::vector<Expected>& texts) {
  std::uint8_t ch[26][81];
  std::uint8_t attr[26][81];
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ch[r][c] = ' ';
      attr[r][c] = 0x0E;
    }
  }
  for (const Expected& e : texts) {
    const std::string bytes = Cp437(e.glyphs);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      ch[e.row][e.column + i] = static_cast<std::uint8_t>(bytes[i]);
      attr[e.row][e.column + i] = e.attr;
    }
  }
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      EXPECT_EQ(screen.At(r, c), (Cell{ch[r][c], attr[r][c]})) << "row " << r << " column " << c;
    }
  }
}

std::vector<Expected> MenuWith(std::initializer_list<Expected> more) {
  std::vector<Expected> all(std::begin(kMenu), std::end(kMenu));
  all.insert(all.end(), more);
  return all;
}

const Expected kNotice = {23, 23, 0x0E, "IMPROPER RESPONSE - MUST BE (1 - 3)"};

class MainMenuTest : public ::testing::Test, public MenuFixture {
 protected:
  // Runs the menu until the keys run out (the double then throws) or the program ends.
  std::optional<ProgramEnd> Run() {
    try {
      RunMainMenu();
    } catch (const ProgramEnd& end) {
      return end;
    } catch (const testing::OutOfKeys&) {
    }
    return std::nullopt;
  }
};

TEST_F(MainMenuTest, DrawsTheBoxedMenuAndWaitsForAKey) {
  EXPECT_FALSE(Run());
  ExpectScreen(screen(), MenuWith({}));
  EXPECT_EQ(screen().Cursor(), CursorShape::Hidden);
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
    ExpectScreen(screen(), MenuWith({kNotice}));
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
  EXPECT_EQ(end->kind, ProgramEnd::Kind::Normal);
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
    ExpectScreen(screen(), MenuWith({}));  // the notice is gone
  }
}

}  // namespace
}  // namespace tavex
