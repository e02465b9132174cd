#include "exchange/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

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

namespace {

// The offset of the first byte that does not begin well-formed UTF-8, or npos; `cut` tells
// whether what is wrong there is only that the text ends inside the sequence.
std::size_t FirstFault(std::string_view s, bool* cut) {
  std::size_t i = 0;
  const std::size_t size = s.size();
  const char* p = s.data();
  *cut = false;
  while (i < size) {
    // Most text is ASCII: eight bytes at a time while none has its high bit.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= size) break;
    const auto b = static_cast<std::uint8_t>(p[i]);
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
    const std::size_t have = std::min(n, size - i);
    for (std::size_t k = 1; k < have; ++k) {
      const auto c = static_cast<std::uint8_t>(p[i + k]);
      if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return i;
    }
    if (have < n) {
      *cut = true;
      return i;
    }
    i += n;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t FindInvalidUtf8(std::string_view s) {
  bool cut;
  return FirstFault(s, &cut);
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

Utf8Decoder::Utf8Decoder(std::string_view charset) : name_(charset) {
  if (SameIgnoringCase(charset, "UTF-8") || SameIgnoringCase(charset, "UTF8")) {
    name_ = "UTF-8";
    return;
  }
  if (!PlainCharsetName(charset)) throw InputError(0, "an unknown character set");
  const iconv_t cd = iconv_open("UTF-8", name_.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw InputError(0, "the unknown character set " + name_);
  }
  cd_ = cd;
}

Utf8Decoder::~Utf8Decoder() {
  if (cd_) iconv_close(reinterpret_cast<iconv_t>(cd_));
}

std::optional<std::int64_t> Utf8Decoder::Decode(std::string_view piece, bool last,
                                                std::string& out) {
  std::string joined;
  std::string_view data = piece;
  const std::size_t carried = carry_.size();
  if (carried > 0) {
    joined = std::move(carry_);
    joined.append(piece);
    data = joined;
    carry_.clear();
  }
  // An offset in `data` as one in `piece`: the carried bytes stand before it.
  const auto at = [&](std::size_t i) {
    return static_cast<std::int64_t>(i) - static_cast<std::int64_t>(carried);
  };
  if (!cd_) {
    bool cut;
    const std::size_t bad = FirstFault(data, &cut);
    if (bad == std::string_view::npos || (cut && !last)) {
      out.append(data.substr(0, bad));
      if (bad != std::string_view::npos) carry_ = std::string(data.substr(bad));
      return std::nullopt;
    }
    return at(bad);
  }
  const iconv_t cd = reinterpret_cast<iconv_t>(cd_);
  char* in = const_cast<char*>(data.data());
  std::size_t in_left = data.size();
  std::size_t done = out.size();
  out.resize(done + data.size() * 2 + 16);
  while (in_left > 0) {
    char* to = out.data() + done;
    std::size_t to_left = out.size() - done;
    const std::size_t r = iconv(cd, &in, &in_left, &to, &to_left);
    done = out.size() - to_left;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const std::size_t failed = data.size() - in_left;
    if (errno == EINVAL && !last) {
      carry_ = std::string(data.substr(failed));
      break;
    }
    out.resize(done);
    return at(failed);
  }
  out.resize(done);
  return std::nullopt;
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
