#include "console/base/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavex {

namespace {

// 0x00-0x1F and 0x7F carry the glyphs the PC display shows for them; 0x20-0x7E are ASCII.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// Characters people type for a glyph that looks the same (Greek beta for the sharp s, the
// micro sign's Greek twin, and so on).
constexpr std::pair<char32_t, std::uint8_t> kLookalikes[] = {
    {0x03B2, 0xE1},  // β
    {0x03BC, 0xE6},  // μ
    {0x2211, 0xE4},  // ∑
    {0x2126, 0xEA},  // Ω ohm sign
    {0x2205, 0xED},  // ∅
    {0x2208, 0xEE},  // ∈
    {0x00F0, 0xEB},  // ð
};

struct ReverseEntry {
  char32_t ch;
  std::uint8_t byte;
};

std::array<ReverseEntry, 256 + std::size(kLookalikes)> BuildReverse() {
  std::array<ReverseEntry, 256 + std::size(kLookalikes)> table{};
  std::size_t n = 0;
  for (int b = 1; b < 256; ++b) {
    table[n++] = {Cp437ToUnicode(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(b)};
  }
  table[n++] = {0, 0};
  for (const auto& [ch, byte] : kLookalikes) table[n++] = {ch, byte};
  std::sort(table.begin(), table.end(),
            [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
  return table;
}

const auto& Reverse() {
  static const auto table = BuildReverse();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return 0x2302;
  if (byte >= 0x80) return kHigh[byte - 0x80];
  return byte;
}

void AppendUtf8(char32_t ch, std::string& out) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

void AppendCp437AsUtf8(std::uint8_t byte, std::string& out) {
  AppendUtf8(Cp437ToUnicode(byte), out);
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t ch) {
  // A typed blank is the blank, never byte 0, which shows as one too.
  if (ch == 0x20) return 0x20;
  const auto& table = Reverse();
  const auto it = std::lower_bound(table.begin(), table.end(), ch,
                                   [](const ReverseEntry& e, char32_t c) { return e.ch < c; });
  if (it == table.end() || it->ch != ch) return std::nullopt;
  return it->byte;
}

char Cp437LineDrawing(std::uint8_t byte) {
  switch (byte) {
    case 0xB3:
    case 0xBA:
      return 'x';  // │ ║
    case 0xC4:
    case 0xCD:
      return 'q';  // ─ ═
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return 'l';  // ┌
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8:
      return 'k';  // ┐
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
      return 'm';  // └
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE:
      return 'j';  // ┘
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return 't';  // ├
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return 'u';  // ┤
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return 'w';  // ┬
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return 'v';  // ┴
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return 'n';  // ┼
    case 0xB0:
      return 'h';  // ░ board
    case 0xB1:
    case 0xB2:
      return 'a';  // ▒ ▓ checker board
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return '0';  // █ and halves
    case 0xF8:
      return 'f';  // °
    case 0xF1:
      return 'g';  // ±
    case 0xF3:
      return 'y';  // ≤
    case 0xF2:
      return 'z';  // ≥
    case 0xE3:
      return '{';  // π
    case 0xF9:
    case 0xFA:
      return '~';  // bullet
    case 0x9C:
      return '}';  // £
    case 0x04:
      return '`';  // diamond
    case 0x18:
      return '-';  // arrows
    case 0x19:
      return '.';
    case 0x1A:
      return '+';
    case 0x1B:
      return ',';
    default:
      return 0;
  }
}

}  // namespace tavex
