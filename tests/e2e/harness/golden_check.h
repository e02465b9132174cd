// A real terminal's screen against a golden screen of tests/golden/, the file the unit tests
// read too.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "console/testing/golden_screen.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {

// Every cell: the byte, the background, and the foreground where a glyph shows it (a blank's
// foreground cannot be seen); nothing blinks. A failure names the first cells that differ.
inline ::testing::AssertionResult MatchesGoldenScreen(const PtySession& s,
                                                      const testing::GoldenScreen& golden) {
  std::ostringstream faults;
  int differ = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const ScreenCell cell = s.Cell(r, c);
      const auto ch = static_cast<std::uint8_t>(golden.rows[r][c - 1]);
      const int fg = golden.attrs[r][c] & 0x0F;
      const int bg = golden.attrs[r][c] >> 4;
      const bool same =
          cell.ch == ch && cell.bg == bg && (cell.ch == ' ' || cell.fg == fg) && !cell.blink;
      if (same || differ++ >= 8) continue;
      char line[112];
      std::snprintf(line, sizeof line,
                    "row %d column %d: %02X in %d on %d%s, expected %02X in %d on %d\n", r, c,
                    cell.ch, cell.fg, cell.bg, cell.blink ? " blinking" : "", ch, fg, bg);
      faults << line;
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " cells differ\n"
                                       << faults.str() << s.ScreenDump();
}

inline ::testing::AssertionResult MatchesGoldenScreen(const PtySession& s,
                                                      const std::string& name) {
  return MatchesGoldenScreen(s, testing::ReadGoldenScreen(name));
}

}  // namespace tavex::e2e
