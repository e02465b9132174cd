#include "exchange/cp437_conversion.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <optional>

#include "console/base/cp437.h"
#include "exchange/charset.h"

namespace tavex {

namespace {

iconv_t Descriptor(void* p) {
  return reinterpret_cast<iconv_t>(p);
}

// The byte of the code page that is exactly this character, if there is one.
std::optional<std::uint8_t> ExactByte(char32_t ch) {
  const auto byte = UnicodeToCp437(ch);
  if (!byte || Cp437ToUnicode(*byte) != ch) return std::nullopt;
  return *byte;
}

bool HoldsControlByte(const Text& bytes) {
  for (const char c : bytes) {
    if (IsControlByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

}  // namespace

Cp437Converter::Cp437Converter() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    locale_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (locale_) break;
  }
  const iconv_t cd = iconv_open("CP437//TRANSLIT", "UTF-32LE");
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_ = cd;
}

Cp437Converter::~Cp437Converter() {
  if (iconv_) iconv_close(Descriptor(iconv_));
  if (locale_) freelocale(locale_);
}

Text Cp437Converter::Transliterate(char32_t ch) const {
  if (!iconv_) return "";
  char in[4] = {static_cast<char>(ch & 0xFF), static_cast<char>((ch >> 8) & 0xFF),
                static_cast<char>((ch >> 16) & 0xFF), static_cast<char>((ch >> 24) & 0xFF)};
  char out[32];
  char* ip = in;
  char* op = out;
  std::size_t il = sizeof in;
  std::size_t ol = sizeof out;
  const locale_t previous = locale_ ? uselocale(locale_) : static_cast<locale_t>(0);
  iconv(Descriptor(iconv_), nullptr, nullptr, nullptr, nullptr);
  const std::size_t r = iconv(Descriptor(iconv_), &ip, &il, &op, &ol);
  if (locale_) uselocale(previous);
  if (r == static_cast<std::size_t>(-1)) return "";
  Text result(out, static_cast<std::size_t>(op - out));
  // iconv's stand-in for a character it cannot transliterate.
  if (result == "?" || HoldsControlByte(result)) return "";
  return result;
}

Text Cp437Converter::ConvertCharacter(char32_t ch) const {
  if (ch < 0x80)
    return IsControlByte(static_cast<unsigned char>(ch)) ? "" : Text(1, static_cast<char>(ch));
  if (const auto byte = ExactByte(ch); byte && !IsControlByte(*byte)) {
    return Text(1, static_cast<char>(*byte));
  }
  return Transliterate(ch);
}

Cp437Text Cp437Converter::Convert(std::string_view utf8) const {
  Cp437Text result;
  Convert(utf8, result);
  return result;
}

bool Cp437Converter::Convert(std::string_view utf8, Cp437Text& result) const {
  result.bytes.clear();
  result.changed = false;
  result.missing.clear();
  result.control = 0;
  result.bytes.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // A run of printable ASCII goes as it is.
    std::size_t run = pos;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80 && utf8[run] != '\t') {
      ++run;
    }
    if (run > pos) {
      result.bytes.append(utf8.data() + pos, run - pos);
      pos = run;
      continue;
    }
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    if (lead < 0x80) {
      // A TAB in outside text is a gap between words; in names.dat it would be a jump to the
      // printer's next tab stop.
      result.bytes += lead == '\t' ? ' ' : static_cast<char>(lead);
      result.changed |= lead == '\t';
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t ch = NextCharacter(utf8, pos);
    const auto byte = ExactByte(ch);
    if (byte && !IsControlByte(*byte)) {
      result.bytes += static_cast<char>(*byte);
      continue;
    }
    const Text t = Transliterate(ch);
    // Marks that combine with the letter before them have no spacing form: they go.
    const bool combining = ch >= 0x300 && ch <= 0x36F;
    if (t.empty() && !combining) {
      if (result.missing.empty()) {
        result.missing = std::string(utf8.substr(start, pos - start));
        result.control = byte ? *byte : 0;
      }
      continue;
    }
    result.bytes += t;  // for a combining mark, nothing
    result.changed = true;
  }
  return result.changed;
}

namespace {

struct Glyph {
  std::uint8_t size;
  char bytes[3];
};

// The UTF-8 of every byte's glyph, for text converted a field at a time.
const std::array<Glyph, 256>& Glyphs() {
  static const auto table = [] {
    std::array<Glyph, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      std::string utf8;
      AppendCp437AsUtf8(static_cast<std::uint8_t>(b), utf8);
      t[b].size = static_cast<std::uint8_t>(utf8.size());
      for (std::size_t i = 0; i < utf8.size() && i < 3; ++i) t[b].bytes[i] = utf8[i];
    }
    return t;
  }();
  return table;
}

}  // namespace

void AppendCp437ToUtf8(std::string_view bytes, std::string& out) {
  std::size_t plain = 0;
  while (plain < bytes.size() && static_cast<std::uint8_t>(bytes[plain]) >= 0x20 &&
         static_cast<std::uint8_t>(bytes[plain]) < 0x7F) {
    ++plain;
  }
  out.append(bytes.data(), plain);
  if (plain == bytes.size()) return;
  const std::array<Glyph, 256>& glyphs = Glyphs();
  for (std::size_t i = plain; i < bytes.size(); ++i) {
    const Glyph& g = glyphs[static_cast<std::uint8_t>(bytes[i])];
    out.append(g.bytes, g.size);
  }
}

std::string Cp437ToUtf8(const Text& bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendCp437ToUtf8(bytes, out);
  return out;
}

}  // namespace tavex
