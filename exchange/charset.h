// Text of outside files: recognising UTF-8, turning other character sets into it (iconv), and
// walking it character by character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavex {

// The offset of the first byte that does not belong to well-formed UTF-8, or npos.
std::size_t FindInvalidUtf8(std::string_view bytes);

// Throws InputError unless bytes are well-formed UTF-8: at `line`, or at the line of the first
// bad byte when `line` is 0.
void CheckUtf8(std::string_view bytes, int line);

// The 1-based line (LF, CR LF or CR ends one) of the byte at offset.
int LineOfOffset(std::string_view bytes, std::size_t offset);

// A file's text as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 with a byte-order mark is
// converted into `converted`; anything else is taken as it is, unchecked. A view of the bytes,
// or of `converted`.
std::string_view DecodeByteOrderMark(std::string_view bytes, std::string& converted);

// Bytes in the named character set (as a vCard's CHARSET names it) as UTF-8. An unknown set
// or bytes that are not text in it throw InputError at `line`.
std::string ConvertToUtf8(std::string_view bytes, std::string_view charset, int line);

// Text in a character set turned into UTF-8 a piece at a time, as ConvertToUtf8 turns it
// whole: a sequence cut at the end of a piece waits for the next. "UTF-8" is only checked.
class Utf8Decoder {
 public:
  // An unknown set throws InputError at line 0, as ConvertToUtf8 does.
  explicit Utf8Decoder(std::string_view charset);
  ~Utf8Decoder();
  Utf8Decoder(const Utf8Decoder&) = delete;
  Utf8Decoder& operator=(const Utf8Decoder&) = delete;

  // Appends the UTF-8 of `piece` (after what an earlier piece left) to `out`. Gives nothing,
  // or the offset from `piece` of the first byte that is no text in the set (negative in the
  // bytes an earlier piece left; with `last`, a sequence unfinished at the end is one).
  std::optional<std::int64_t> Decode(std::string_view piece, bool last, std::string& out);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  void* cd_ = nullptr;  // none for UTF-8
  std::string carry_;   // the start of a sequence that the last piece cut
};

// The character that begins at pos in well-formed UTF-8, and pos moved past it.
char32_t NextCharacter(std::string_view utf8, std::size_t& pos);

}  // namespace tavex
