// Arbitrary bytes through ShownText, which every report puts outside text through: what it
// gives holds no control byte, no C1 control and no byte that is not UTF-8, is bounded by the
// limit whatever the input's size, and is the input itself when that is plain and short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/base/shown_text.h"

namespace {

bool WellFormedWithoutControls(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t ch = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<std::uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      ch = (ch << 6) | (c & 0x3F);
    }
    const bool overlong =
        (n == 2 && ch < 0x80) || (n == 3 && ch < 0x800) || (n == 4 && ch < 0x10000);
    if (overlong || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return false;
    if (ch <= 0x9F) return false;  // C1
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string shown = tavex::ShownText(text, limit);
  if (!WellFormedWithoutControls(shown)) std::abort();
  // Each character kept is at most four bytes; then "... (N characters)".
  if (shown.size() > 4 * limit + 40) std::abort();
  if (WellFormedWithoutControls(text) && text.size() <= limit && shown != text) std::abort();
  if (!WellFormedWithoutControls(tavex::EscapedText(text))) std::abort();
  return 0;
}
