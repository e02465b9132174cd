#include "exchange/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "console/base/text.h"
#include "exchange/input_error.h"

namespace tavex {

namespace {

// Owns one iconv descriptor.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Charset names come from the file; only plain registry names go to iconv_open.
bool PlainCharsetName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::size_t FindInvalidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + n > s.size()) return i;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<std::uint8_t>(s[i + k]);
      if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return i;
    }
    i += n;
  }
  return std::string_view::npos;
}

int LineOfOffset(std::string_view s, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < s.size(); ++i) {
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++line;
  }
  return line;
}

void CheckUtf8(std::string_view bytes, int line) {
  const std::size_t bad = FindInvalidUtf8(bytes);
  if (bad != std::string_view::npos) {
    throw InputError(line == 0 ? LineOfOffset(bytes, bad) : line, "bytes that are not UTF-8 text");
  }
}

std::string_view DecodeByteOrderMark(std::string_view bytes, std::string& converted) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
  const char* charset = bytes.starts_with("\xFF\xFE")   ? "UTF-16LE"
                        : bytes.starts_with("\xFE\xFF") ? "UTF-16BE"
                                                        : nullptr;
  if (charset == nullptr) return bytes;
  converted = ConvertToUtf8(bytes.substr(2), charset, 0);
  return converted;
}

std::string ConvertToUtf8(std::string_view bytes, std::string_view charset, int line) {
  const std::string name(charset);
  if (SameIgnoringCase(charset, "UTF-8") || SameIgnoringCase(charset, "UTF8")) {
    CheckUtf8(bytes, line);
    return std::string(bytes);
  }
  if (!PlainCharsetName(charset)) throw InputError(line, "an unknown character set");
  const Iconv cd("UTF-8", name.c_str());
  if (!cd.ok()) throw InputError(line, "the unknown character set " + name);
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t done = 0;
  while (in_left > 0) {
    char* to = out.data() + done;
    std::size_t to_left = out.size() - done;
    const std::size_t r = iconv(cd.get(), &in, &in_left, &to, &to_left);
    done = out.size() - to_left;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut short at the end.
    const std::size_t at = bytes.size() - in_left;
    throw InputError(line == 0 ? LineOfOffset(bytes, at) : line,
                     "bytes that are not " + name + " text");
  }
  out.resize(done);
  return out;
}

char32_t NextCharacter(std::string_view s, std::size_t& pos) {
  const auto b = static_cast<std::uint8_t>(s[pos]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (pos + n > s.size()) n = s.size() - pos;
  char32_t ch = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k)
    ch = (ch << 6) | (static_cast<std::uint8_t>(s[pos + k]) & 0x3F);
  pos += n;
  return ch;
}

}  // namespace tavex
