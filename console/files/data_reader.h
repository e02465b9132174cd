// A data file's bytes taken apart by the reading rule: lines, text fields and the text of
// numbers, from a buffer that a ByteSource refills or from bytes in memory. The readers of
// TAVFIND (console/files/data_files.h) and TAVKEY's parser of names.dat both read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <variant>

#include "console/base/text.h"
#include "console/files/reading_rule.h"
#include "console/files/record_prefilter.h"
#include "console/files/scan_kernels.h"

namespace tavex {

// The operating system's open file, behind a small interface so tests can feed bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes; 0 at the end. Faults raise FatalError with their code.
  virtual std::size_t Read(std::uint8_t* into, std::size_t n) = 0;
  // Whether the source can go back to an earlier offset (a file can, a FIFO cannot).
  virtual bool CanSeek() const { return false; }
  // Goes to a byte offset from the start; only where CanSeek.
  virtual void Seek(std::uint64_t) {}
  // Whether ReadAt and SizeNow may be used, from any thread at once (a regular file, bytes in
  // memory).
  virtual bool ReadsAt() const { return false; }
  // Reads up to n bytes at an offset without moving the source; 0 at the end, -1 on a fault,
  // which is left for Read to raise in its turn.
  virtual long ReadAt(std::uint64_t, std::uint8_t*, std::size_t) { return -1; }
  // The size the source has now.
  virtual std::uint64_t SizeNow() { return 0; }
};

// How a text field ended.
enum class FieldEnd {
  kNone,     // there was no field: the data had ended before it
  kComma,    // at its comma
  kLineEnd,  // at a line end, which is passed
  kDataEnd,  // at the end of the data
  kNext,     // at the byte after a closing quote, which begins the next field
};

using FieldItem = std::variant<Text*, float*>;

// The lines from where a count began that it proved, beside counting them, to be plain
// records (console/files/scan_kernels.h, RecordRunProof): each read by ReadFields as one
// record up to its CR LF. `records` of them, ending at offset `end`.
struct LinesProven {
  std::uint64_t end = 0;
  std::int64_t records = 0;
};

class DataReader {
 public:
  // Bytes in memory: [bytes, bytes + count), with `slack` more bytes readable behind them
  // (never taken). Items longer than `limit` are refused with kIllegalFunctionCall.
  DataReader(const std::uint8_t* bytes, std::size_t count, std::size_t slack, std::size_t limit);
  // The bytes of a source, read in blocks of block_size.
  DataReader(ByteSource& source, std::size_t block_size, std::size_t limit);

  // True when no byte of the data is left (past an LF owed to a line end).
  bool AtEnd() {
    if (more_ && pos_ < count_) {
      const ByteRole role = rule_.RoleOf(data_[pos_]);
      if (role != ByteRole::kDataEnd && role != ByteRole::kOwedLf) return false;
    }
    return DataHasEnded();
  }

  // The next line into *out (or dropped, for a null out); false, with nothing stored, when
  // the data has ended.
  bool ReadLine(std::string* out);
  // The offset where the text of the last line read ended: its CR, or the end.
  std::uint64_t line_text_end() const { return text_end_; }

  // The next text field, without its quotes or surrounding blanks.
  FieldEnd ReadText(std::string& out);
  // Text and number fields in turn, each stored as it is read; a field that the data has
  // ended before is kInputPastEndOfFile.
  void ReadFields(std::initializer_list<FieldItem> items);

  // Reads the rest of the data as AtEnd and ReadLine in turn would, and returns how many
  // lines there were. With `proven`, also proves the lines from here, where a line must
  // start with nothing of the reading rule left over, for as long as they are plain records.
  std::int64_t SkipLines(LinesProven* proven = nullptr);

  // For a search of records of five text fields: passes the records that come next, at most
  // `limit`, for as long as the record prefilter proves that ReadFields would read each up to
  // a line end, without the text in the field; returns how many. The proofs start where a
  // field starts: after an item or a line has been read, or at the start of the data.
  std::int64_t SkipUnmatchedRecords(std::int64_t limit, const RecordQuery& query);

  // The offset of the next byte (from the start of the source, or of the bytes in memory).
  std::uint64_t position() const { return base_ + pos_; }

  // From now on appends every byte passed to *into as the data holds it, NULs and line ends
  // included, until KeepBytes(nullptr): a line's own bytes beside what the rule makes of it.
  void KeepBytes(std::string* into) {
    FlushKept();
    kept_ = into;
  }

  // Where reading stands: the source's offset of the next byte and the rule's state there.
  struct Mark {
    std::uint64_t offset = 0;
    ReadingRule rule;
  };
  Mark Where() const { return {base_ + pos_, rule_}; }
  // Reads on from a mark of this source as the reads went on from there; the source must be
  // able to seek.
  void Resume(const Mark& mark);

 private:
  static constexpr int kEnd = -1;
  static constexpr std::size_t kNoWindow = ~std::size_t{0};
  enum class PieceEnd { kLineEnd, kStop, kDataEnd };
  struct Tally;

  bool Refill();
  void FlushKept() {
    if (kept_ != nullptr && pos_ > kept_from_) {
      kept_->append(reinterpret_cast<const char*>(data_ + kept_from_), pos_ - kept_from_);
    }
    kept_from_ = pos_;
  }
  bool ReadOn();
  bool DataHasEnded();
  int Peek();
  [[gnu::always_inline]] void Take() { rule_.Step(data_[pos_++]); }
  // Passes the LF owed to a line end when it is next in the buffer: cheaper now than later.
  [[gnu::always_inline]] void PassOwedLf() {
    if (pos_ < count_ && rule_.RoleOf(data_[pos_]) == ByteRole::kOwedLf) Take();
  }
  int SkipBlanks();
  void Store(std::string& out, const std::uint8_t* from, std::size_t n);
  template <class Stops, bool kLong, class Keeps>
  PieceEnd Scan(std::string* out);
  bool ReadShortText(std::string& out, FieldEnd& end);
  FieldEnd ReadUnquoted(std::string& out);
  FieldEnd ReadTextField(std::string& out);
  bool ReadNumberText(std::string& out);
  FieldEnd FinishField();
  bool CountBytes(std::size_t n, Tally& tally);

  // The kernel copies a read fastest into a buffer that starts on a cache line.
  struct FreeBuffer {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, kBufferAlignment); }
  };
  static constexpr std::align_val_t kBufferAlignment{64};

  ByteSource* source_ = nullptr;
  std::unique_ptr<std::uint8_t[], FreeBuffer> buffer_;
  std::size_t block_size_ = 0;
  std::uint64_t base_ = 0;  // the source's offset of data_[0]
  const std::uint8_t* data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t pos_ = 0;
  const std::uint8_t* loadable_ = nullptr;  // the scans may load whole chunks up to here
  bool more_ = true;                        // false once the data has ended
  std::size_t limit_;
  ReadingRule rule_;
  std::uint64_t text_end_ = 0;
  std::string* kept_ = nullptr;
  std::size_t kept_from_ = 0;  // the first byte passed not yet in *kept_
  bool item_start_ = true;     // a field or line starts at the next byte (not known after Resume)
  // Where text fields may end in the 128 bytes from window_start_.
  std::size_t window_start_ = kNoWindow;
  FieldEnds window_{};
  std::string number_text_;  // keeps its capacity between calls
  // Bytes the prefilter has proven on this thread since the threads last tried.
  std::size_t proven_alone_ = 0;
};

}  // namespace tavex
