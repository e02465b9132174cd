#include "console/base/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "console/base/text.h"

namespace tavex {

namespace {

// The length of the well-formed UTF-8 sequence at pos and its code point; 0 when the byte
// there starts none.
std::size_t Utf8Sequence(std::string_view s, std::size_t pos, char32_t& ch) {
  const auto b = static_cast<std::uint8_t>(s[pos]);
  std::size_t n;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, ch = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, ch = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, ch = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (pos + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<std::uint8_t>(s[pos + k]);
    if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (c & 0x3F);
  }
  return n;
}

void AppendEscape(unsigned value, std::string& out) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", value & 0xFF);
  out += hex;
}

std::string Shown(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(text.size() < limit ? text.size() : limit);
  std::size_t characters = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const bool keep = characters < limit;
    ++characters;
    const auto b = static_cast<std::uint8_t>(text[pos]);
    if (b < 0x80) {
      if (keep) IsControlByte(b) ? AppendEscape(b, out) : void(out += text[pos]);
      ++pos;
      continue;
    }
    char32_t ch = 0;
    const std::size_t n = Utf8Sequence(text, pos, ch);
    if (keep) {
      if (n == 0 || ch <= 0x9F) {
        AppendEscape(n == 0 ? b : static_cast<unsigned>(ch), out);
      } else {
        out.append(text.substr(pos, n));
      }
    }
    pos += n == 0 ? 1 : n;
  }
  if (characters > limit) out += "... (" + std::to_string(characters) + " characters)";
  return out;
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t limit) {
  return Shown(text, limit);
}

std::string EscapedText(std::string_view text) {
  return Shown(text, std::string_view::npos);
}

}  // namespace tavex
