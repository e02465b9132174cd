// Golden screens: 80x25 pictures in tests/golden/, read by the unit tests and the end-to-end
// tests alike, so that a screen is written down once.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/base/cp437.h"
#include "console/screen/screen.h"
#include "console/testing/test_text.h"

namespace tavex::testing {

struct GoldenScreen {
  // Index 1 to 25, as the screen counts; each row 80 bytes of code page 437.
  std::array<std::string, 26> rows;
  std::array<std::array<std::uint8_t, 81>, 26> attrs;

  GoldenScreen() {
    for (auto& row : rows) row.assign(80, ' ');
    for (auto& row : attrs) row.fill(0x07);
  }

  // Lays glyphs (UTF-8) over the picture from row, column on, in one attribute.
  void Put(int row, int column, std::uint8_t attr, std::string_view glyphs) {
    const std::string bytes = Cp437(glyphs);
    rows[row].replace(static_cast<std::size_t>(column - 1), bytes.size(), bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) attrs[row][column + i] = attr;
  }
};

// Reads tests/golden/NAME (see menu.screen for the format). A malformed file is a test error.
inline GoldenScreen ReadGoldenScreen(const std::string& name) {
  const std::string path = std::string(TAVEX_GOLDEN_DIR) + "/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("no golden screen " + path);
  std::map<char, std::uint8_t> keys;
  std::string line;
  while (std::getline(in, line) && line != "rows") {
    if (line.rfind("key ", 0) == 0 && line.size() == 8) {
      keys[line[4]] = static_cast<std::uint8_t>(std::stoi(line.substr(6), nullptr, 16));
    } else if (!line.empty() && line[0] != '#') {
      throw std::runtime_error(path + ": unknown line " + line);
    }
  }
  if (!keys.count('.')) throw std::runtime_error(path + ": no key .");
  GoldenScreen screen;
  for (auto& row : screen.attrs) row.fill(keys['.']);
  for (int r = 1; r <= 25; ++r) {
    if (!std::getline(in, line)) throw std::runtime_error(path + ": fewer than 25 rows");
    screen.Put(r, 1, keys['.'], line);
  }
  if (!std::getline(in, line) || line != "colours") throw std::runtime_error(path + ": no colours");
  for (int r = 1; r <= 25; ++r) {
    if (!std::getline(in, line)) throw std::runtime_error(path + ": fewer than 25 colour rows");
    for (std::size_t c = 0; c < line.size() && c < 80; ++c) {
      const auto key = keys.find(line[c]);
      if (key == keys.end()) throw std::runtime_error(path + ": unknown colour key " + line[c]);
      screen.attrs[r][c + 1] = key->second;
    }
  }
  return screen;
}

// A screen in the format of tests/golden/: `what` as the comment at the top, the most common
// attribute as key ".", the others as a, b, c ... in the order they first appear.
inline std::string GoldenScreenText(const Screen& screen, std::string_view what) {
  std::map<std::uint8_t, int> counts;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) ++counts[screen.At(r, c).attr];
  }
  std::uint8_t common = 0x07;
  for (const auto& [attr, count] : counts) {
    if (count > counts[common]) common = attr;
  }
  std::map<std::uint8_t, char> keys{{common, '.'}};
  std::ostringstream head, rows, colours;
  char next = 'a';
  for (int r = 1; r <= Screen::kRows; ++r) {
    std::string glyphs, keyed;
    for (int c = 1; c <= Screen::kCols; ++c) {
      const Cell cell = screen.At(r, c);
      AppendCp437AsUtf8(cell.ch, glyphs);
      if (!keys.count(cell.attr)) keys[cell.attr] = next++;
      keyed += keys[cell.attr];
    }
    while (!glyphs.empty() && glyphs.back() == ' ') glyphs.pop_back();
    while (!keyed.empty() && keyed.back() == '.') keyed.pop_back();
    rows << glyphs << "\n";
    colours << keyed << "\n";
  }
  std::istringstream lines{std::string(what)};
  for (std::string line; std::getline(lines, line);) head << "# " << line << "\n";
  head << "# The format: see menu.screen.\n";
  std::map<char, std::uint8_t> by_key;
  for (const auto& [attr, key] : keys) by_key[key] = attr;
  for (const auto& [key, attr] : by_key) {
    char line[16];
    std::snprintf(line, sizeof line, "key %c %02X\n", key, attr);
    head << line;
  }
  return head.str() + "rows\n" + rows.str() + "colours\n" + colours.str();
}

// Every cell of the screen against tests/golden/NAME, its byte and its attribute; a failure
// names the first cells that differ. With TAVEX_WRITE_GOLDEN=1 in the environment the file is
// written from the screen instead, with `what` at its top (how a new screen gets its file, to
// be read over before it is committed).
inline ::testing::AssertionResult MatchesGoldenScreen(const Screen& screen, const std::string& name,
                                                      std::string_view what = "") {
  if (const char* write = std::getenv("TAVEX_WRITE_GOLDEN"); write && std::string(write) == "1") {
    std::ofstream(std::string(TAVEX_GOLDEN_DIR) + "/" + name) << GoldenScreenText(screen, what);
    return ::testing::AssertionSuccess() << "written";
  }
  const GoldenScreen golden = ReadGoldenScreen(name);
  std::ostringstream faults;
  int shown = 0;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      const Cell expected{static_cast<std::uint8_t>(golden.rows[r][c - 1]), golden.attrs[r][c]};
      const Cell seen = screen.At(r, c);
      if (seen == expected || shown++ >= 8) continue;
      char line[96];
      std::snprintf(line, sizeof line, "row %d column %d: %02X in %02X, expected %02X in %02X\n", r,
                    c, seen.ch, seen.attr, expected.ch, expected.attr);
      faults << line;
    }
  }
  if (shown == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << shown << " cells differ\n"
                                       << faults.str();
}

}  // namespace tavex::testing
