#include "console/base/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/base/fatal.h"

namespace tavex {

Text UpperCase(const Text& text) {
  Text out = text;
  for (char& c : out) c = UpperCaseChar(c);
  return out;
}

bool HoldsUpperCased(std::string_view text, std::string_view needle) {
  if (text.empty() || needle.size() > text.size()) return false;
  if (needle.empty()) return true;
  auto holds_at = [&](std::size_t at) {
    for (std::size_t k = 0; k < needle.size(); ++k) {
      if (UpperCaseChar(text[at + k]) != needle[k]) return false;
    }
    return true;
  };
  // Only where the first byte stands is the rest compared. A letter is looked for in
  // either case by setting the bit that tells them apart.
  const char first = needle[0];
  const bool letter = first >= 'A' && first <= 'Z';
  const std::size_t starts = text.size() - needle.size() + 1;
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i fold = _mm_set1_epi8(letter ? 0x20 : 0x00);
  const __m128i want = _mm_set1_epi8(static_cast<char>(first | (letter ? 0x20 : 0x00)));
  for (; at + 16 <= starts; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    for (unsigned hits = static_cast<unsigned>(
             _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(chunk, fold), want)));
         hits != 0; hits &= hits - 1) {
      if (holds_at(at + static_cast<std::size_t>(__builtin_ctz(hits)))) return true;
    }
  }
#endif
  for (; at < starts; ++at) {
    if (UpperCaseChar(text[at]) == first && holds_at(at)) return true;
  }
  return false;
}

const char* ControlByteName(unsigned char b) {
  // 1Ah by the key that types it, which is how DOS users know it: it ends a file's data.
  static constexpr const char* kNames[32] = {
      "NUL", "SOH", "STX", "ETX", "EOT",    "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
      "VT",  "FF",  "CR",  "SO",  "SI",     "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
      "SYN", "ETB", "CAN", "EM",  "Ctrl+Z", "ESC", "FS",  "GS",  "RS",  "US"};
  if (b < 0x20) return kNames[b];
  return b == 0x7F ? "DEL" : nullptr;
}

Text CharOfCode(int code) {
  if (code < 0 || code > 255) FatalError(ErrorCode::kIllegalFunctionCall);
  return Text(1, static_cast<char>(code));
}

Text Concat(const Text& a, const Text& b) {
  if (a.size() + b.size() > kMaxTextLength) FatalError(ErrorCode::kIllegalFunctionCall);
  return a + b;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseChar(a[i]) != UpperCaseChar(b[i])) return false;
  }
  return true;
}

bool TextEquals(const Text& a, const Text& b) {
  return a == b;
}

}  // namespace tavex
