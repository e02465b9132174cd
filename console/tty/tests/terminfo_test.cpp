#include "console/tty/terminfo.h"

#include <gtest/gtest.h>

namespace tavex {
namespace {

struct ShapeCase {
  const char* term;
  std::string underline, half_block, reset;
  bool show_resets;
};

// The terminals whose terminfo entry has no cursor shape string but that take one.
TEST(AddKnownCursorShapes, TerminalsThatTakeAShape) {
  const ShapeCase cases[] = {
      {"rxvt-unicode", "\x1b[3 q", "\x1b[1 q", "\x1b[0 q", false},
      {"rxvt-unicode-256color", "\x1b[3 q", "\x1b[1 q", "\x1b[0 q", false},
      {"linux", "\x1b[?2c", "\x1b[?4c", "\x1b[?0c", true},
      {"linux-16color", "\x1b[?2c", "\x1b[?4c", "\x1b[?0c", true},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalCapabilities caps;
    AddKnownCursorShapes(c.term, caps);
    ASSERT_TRUE(caps.cursor_style);
    EXPECT_EQ(caps.cursor_style(CursorStyle(CursorShape::Underline)), c.underline);
    EXPECT_EQ(caps.cursor_style(CursorStyle(CursorShape::HalfBlock)), c.half_block);
    EXPECT_EQ(caps.reset_cursor_style, c.reset);
    EXPECT_EQ(caps.show_cursor_resets_style, c.show_resets);
  }
  for (const char* other : {"vt100", "screen", "linuxish", "rxvt", ""}) {
    TerminalCapabilities caps;
    AddKnownCursorShapes(other, caps);
    EXPECT_FALSE(caps.cursor_style) << other;
    EXPECT_EQ(caps.reset_cursor_style, "") << other;
  }
}

TEST(StandInTerminalType, OnlyXtermNamesFallBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"xterm-kitty", "xterm-256color"},
      {"xterm-ghostty", "xterm-256color"},
      {"xterm-256color", nullptr},
      {"kitty", nullptr},
      {"xterm", nullptr},
      {"rxvt-unicode", nullptr},
  };
  for (const auto& [term, stand_in] : cases) {
    const char* got = StandInTerminalType(term);
    EXPECT_EQ(got == nullptr ? "" : std::string(got), stand_in == nullptr ? "" : stand_in) << term;
  }
}

}  // namespace
}  // namespace tavex
