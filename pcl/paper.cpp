#include "pcl/paper.h"

#include <array>
#include <utility>

namespace tavex {

namespace {

constexpr double kInch = 720;
constexpr double kMillimetre = 720 / 25.4;

constexpr std::array<PaperSize, 9> kSizes{{
    {"no10", "No. 10 envelope (4 1/8 x 9 1/2 in)", "na_number-10_4.125x9.5in", 4.125 * kInch,
     9.5 * kInch},
    {"dl", "DL envelope (110 x 220 mm)", "iso_dl_110x220mm", 110 * kMillimetre, 220 * kMillimetre},
    {"c5", "C5 envelope (162 x 229 mm)", "iso_c5_162x229mm", 162 * kMillimetre, 229 * kMillimetre},
    {"c6", "C6 envelope (114 x 162 mm)", "iso_c6_114x162mm", 114 * kMillimetre, 162 * kMillimetre},
    {"monarch", "Monarch envelope (3 7/8 x 7 1/2 in)", "na_monarch_3.875x7.5in", 3.875 * kInch,
     7.5 * kInch},
    {"b5", "B5 envelope (176 x 250 mm)", "iso_b5_176x250mm", 176 * kMillimetre, 250 * kMillimetre},
    {"no9", "No. 9 envelope (3 7/8 x 8 7/8 in)", "na_number-9_3.875x8.875in", 3.875 * kInch,
     8.875 * kInch},
    {"letter", "Letter (8 1/2 x 11 in)", "na_letter_8.5x11in", 8.5 * kInch, 11 * kInch},
    {"a4", "A4 (210 x 297 mm)", "iso_a4_210x297mm", 210 * kMillimetre, 297 * kMillimetre},
}};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::span<const PaperSize> PaperSizes() {
  return kSizes;
}

const PaperSize& DefaultEnvelope() {
  return kSizes[0];
}

const PaperSize* FindPaperSize(std::string_view name) {
  for (const PaperSize& size : kSizes) {
    if (size.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = Lower(name[i]) == size.name[i];
    if (same) return &size;
  }
  return nullptr;
}

namespace {

// HP's PCL 5 Technical Reference, the page size command: its envelope codes and the two papers.
constexpr std::pair<std::string_view, int> kPageSizeCodes[] = {
    {"monarch", 80}, {"no10", 81}, {"dl", 90}, {"c5", 91}, {"b5", 100}, {"letter", 2}, {"a4", 26},
};

}  // namespace

int PageSizeCode(const PaperSize& size) {
  for (const auto& [name, code] : kPageSizeCodes) {
    if (name == size.name) return code;
  }
  return 0;
}

const PaperSize* PaperOfPageSizeCode(double code) {
  for (const auto& [name, c] : kPageSizeCodes) {
    if (c == code) return FindPaperSize(name);
  }
  return nullptr;
}

}  // namespace tavex
