// Golden screens: 80x25 pictures in tests/golden/, read by the unit tests and the end-to-end
// tests alike, so that a screen is written down once.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace tavex::testing
