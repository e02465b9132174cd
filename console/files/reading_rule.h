// The reading rule of the data files as one small state machine: CR ends a line unless it
// follows an LF, and one LF right after that CR belongs to it; other LFs are kept or dropped
// as the reader of a line, a field or a number chooses; NUL is dropped; 1Ah ends the data.
// The state is a property of the bytes passed so far, so it carries over from one buffer to
// the next and from one item to the next: the input may be split anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavex {

// What the rule makes of one byte.
enum class ByteRole : std::uint8_t {
  kKept,      // any other byte
  kNul,       // dropped
  kOwedLf,    // the LF right after a line-ending CR: it belongs to that line end, and is dropped
  kLineFeed,  // an LF inside a line: kept by lines and numbers, dropped from text fields
  kCrInLine,  // a CR right after an LF: kept by lines, dropped from fields
  kLineEnd,   // the CR that ends a line
  kDataEnd,   // 1Ah: the data ends here, and the byte stays unread
};

// The LFs of a word of 64 bytes (bit i for byte i) that do not come right after a CR;
// `cr_before` (0 or 1): the byte before the word was a CR. A file whose every LF comes right
// after a CR has CR LF line ends throughout.
[[gnu::always_inline]] constexpr std::uint64_t LineFeedsNotAfterCr(std::uint64_t cr,
                                                                   std::uint64_t lf,
                                                                   std::uint64_t cr_before) {
  return lf & ~((cr << 1) | cr_before);
}

// The same byte by byte: where bytes hold the first LF that does not come right after a CR
// (LF line ends alone, as an ordinary Linux editor saves, which the rule reads as one line),
// npos when none does. `before` is the byte before them, for bytes read in pieces.
inline std::size_t FindLineFeedNotAfterCr(std::string_view bytes, char before = '\0') {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    if ((at == 0 ? before : bytes[at - 1]) != '\r') return at;
  }
  return std::string_view::npos;
}
inline bool HoldsLineFeedNotAfterCr(std::string_view bytes, char before = '\0') {
  return FindLineFeedNotAfterCr(bytes, before) != std::string_view::npos;
}

class ReadingRule {
 public:
  static constexpr std::uint8_t kCr = 0x0D;
  static constexpr std::uint8_t kLf = 0x0A;
  static constexpr std::uint8_t kCtrlZ = 0x1A;

  // The role of the next byte; the state stays as it is.
  [[gnu::always_inline]] ByteRole RoleOf(std::uint8_t b) const {
    if (b == kCtrlZ) return ByteRole::kDataEnd;
    if (b == kLf) return owes_lf_ ? ByteRole::kOwedLf : ByteRole::kLineFeed;
    if (b == kCr) return after_lf_ ? ByteRole::kCrInLine : ByteRole::kLineEnd;
    return b == 0x00 ? ByteRole::kNul : ByteRole::kKept;
  }

  // Passes a byte of that role (never kDataEnd: that byte is never passed).
  [[gnu::always_inline]] void Pass(ByteRole role) {
    after_lf_ = role == ByteRole::kLineFeed;  // so a dropped NUL stands between LF and CR
    owes_lf_ = role == ByteRole::kLineEnd;
  }

  // Passes bytes that are none of CR, LF, NUL and 1Ah.
  [[gnu::always_inline]] void PassOrdinary() { Pass(ByteRole::kKept); }

  // The role of b, passing it unless it ends the data.
  [[gnu::always_inline]] ByteRole Step(std::uint8_t b) {
    const ByteRole role = RoleOf(b);
    if (role != ByteRole::kDataEnd) Pass(role);
    return role;
  }

  // Bytes without NUL or 1Ah, given as the bit masks of their CRs and LFs in n words of 64
  // (bit i of word k for byte 64k + i). When every CR in them ends a line and every LF is the
  // one that belongs to such a CR, as in nearly all of a file with CR LF line ends, passes
  // them all and returns true; otherwise leaves the state alone for the bytes to be stepped
  // one by one.
  [[gnu::always_inline]] bool PassRegularWords(const std::uint64_t* cr, const std::uint64_t* lf,
                                               int n) {
    std::uint64_t stray = after_lf_ ? cr[0] & 1 : 0;  // that CR stays in the line
    std::uint64_t owed = owes_lf_ ? 1 : 0;
    for (int k = 0; k < n; ++k) {
      stray |= LineFeedsNotAfterCr(cr[k], lf[k], owed);  // an LF inside a line
      owed = cr[k] >> 63;
    }
    if (stray != 0) return false;
    after_lf_ = false;
    owes_lf_ = owed != 0;
    return true;
  }

  bool OwesLineFeed() const { return owes_lf_; }

  // Whether a plain run (console/files/scan_kernels.h) may be passed from here: the byte
  // before was no LF inside a line, so that a CR first ends a line.
  bool PlainRunMayFollow() const { return !after_lf_; }

  // Passes a plain run, which ends with a CR or with some other byte.
  void PassPlainRun(bool ends_with_cr) {
    after_lf_ = false;
    owes_lf_ = ends_with_cr;
  }

 private:
  bool after_lf_ = false;  // the last byte passed was an LF inside a line
  bool owes_lf_ = false;   // the last byte passed was a CR that ended a line
};

}  // namespace tavex
