#include "console/files/data_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "console/base/fatal.h"
#include "console/files/number_input.h"
#include "console/files/parallel_prefilter.h"

namespace tavex {

namespace {

constexpr std::uint8_t kCr = ReadingRule::kCr;
constexpr std::uint8_t kLf = ReadingRule::kLf;
constexpr std::uint8_t kCtrlZ = ReadingRule::kCtrlZ;

// The bytes each reader stops at: those of the rule and the reader's own separators. Inside
// quotes CR and LF are text, so only NUL and 1Ah matter there.
using LineStops = StopSet<kCr, kLf, 0x00, kCtrlZ>;
using TextStops = StopSet<',', kCr, kLf, 0x00, kCtrlZ>;
using NumberStops = StopSet<' ', ',', kCr, kLf, 0x00, kCtrlZ>;
using QuotedStops = StopSet<'"', 0x00, kCtrlZ>;

// Which roles a reader keeps besides the ordinary bytes.
struct LineKeeps {
  static bool Keeps(ByteRole r) { return r == ByteRole::kLineFeed || r == ByteRole::kCrInLine; }
};
struct TextKeeps {
  static bool Keeps(ByteRole) { return false; }
};
struct NumberKeeps {
  static bool Keeps(ByteRole r) { return r == ByteRole::kLineFeed; }
};

// Where a field may start that ReadShortText takes whole: not a blank, quote or comma, nor
// any byte up to 1Ah.
constexpr std::array<bool, 256> kPlainStart = [] {
  std::array<bool, 256> table{};
  for (int b = kCtrlZ + 1; b < 256; ++b) table[b] = b != ' ' && b != '"' && b != ',';
  return table;
}();

// The first end in the window at or after bit `at` (at most 64), or 128 when there is none.
inline unsigned NextEnd(const FieldEnds& w, unsigned at) {
  const std::uint64_t first = at < 64 ? w.bits[0] >> at : 0;
  if (first != 0) return at + static_cast<unsigned>(__builtin_ctzll(first));
  if (w.bits[1] != 0) return 64 + static_cast<unsigned>(__builtin_ctzll(w.bits[1]));
  return 128;
}

}  // namespace

struct DataReader::Tally {
  std::int64_t ended = 0;  // lines ended by a CR
  std::size_t length = 0;  // bytes kept so far of the line not yet ended
  bool open = false;       // a line has begun and not yet ended
  std::int64_t Lines() const { return ended + (open ? 1 : 0); }
  // The `left` bytes after the last CR of what was passed are the line not yet ended, but for
  // the LF right after that CR.
  void OpenAfterLastCr(std::size_t left, bool owed_lf) {
    length = left - (owed_lf ? 1 : 0);
    open = length > 0;
  }
};

DataReader::DataReader(const std::uint8_t* bytes, std::size_t count, std::size_t slack,
                       std::size_t limit)
    : data_(bytes), count_(count), loadable_(bytes + count + slack), limit_(limit) {}

DataReader::DataReader(ByteSource& source, std::size_t block_size, std::size_t limit)
    : source_(&source),
      buffer_(static_cast<std::uint8_t*>(
          ::operator new[](std::max<std::size_t>(block_size, 1) + kScanSlack, kBufferAlignment))),
      block_size_(std::max<std::size_t>(block_size, 1)),
      data_(buffer_.get()),
      loadable_(buffer_.get()),
      limit_(limit) {
  // Loads past the data, which the scans never take, see zeros, not uninitialised memory.
  std::memset(buffer_.get(), 0, block_size_ + kScanSlack);
}

// One read into the used-up buffer; false at the physical end, which ends the data.
bool DataReader::Refill() {
  if (source_ == nullptr) {
    more_ = false;
    return false;
  }
  FlushKept();
  kept_from_ = 0;
  base_ += count_;
  count_ = std::min(source_->Read(buffer_.get(), block_size_), block_size_);
  pos_ = 0;
  loadable_ = buffer_.get() + count_ + kScanSlack;
  window_start_ = kNoWindow;
  if (count_ == 0) more_ = false;
  return more_;
}

// Moves the unread bytes to the front of the buffer and fills the rest with one read; false
// when there is no room for more, or nothing more came.
bool DataReader::ReadOn() {
  const std::size_t left = count_ - pos_;
  if (source_ == nullptr || pos_ == 0 || left > block_size_ / 2) return false;
  FlushKept();
  kept_from_ = 0;
  std::memmove(buffer_.get(), buffer_.get() + pos_, left);
  base_ += pos_;
  pos_ = 0;
  window_start_ = kNoWindow;
  const std::size_t room = block_size_ - left;
  const std::size_t got = std::min(source_->Read(buffer_.get() + left, room), room);
  count_ = left + got;
  loadable_ = buffer_.get() + count_ + kScanSlack;
  return got > 0;
}

void DataReader::Resume(const Mark& mark) {
  FlushKept();
  source_->Seek(mark.offset);
  base_ = mark.offset;
  count_ = 0;
  pos_ = 0;
  kept_from_ = 0;
  loadable_ = buffer_.get();
  more_ = true;
  rule_ = mark.rule;
  window_start_ = kNoWindow;
  item_start_ = false;  // a mark may stand anywhere
}

// The next byte a reader gets (left unread), or kEnd. An LF owed to a line end is passed.
[[gnu::always_inline]] inline int DataReader::Peek() {
  for (;;) {
    if (!more_ || (pos_ == count_ && !Refill())) return kEnd;
    const std::uint8_t b = data_[pos_];
    const ByteRole role = rule_.RoleOf(b);
    if (role == ByteRole::kDataEnd) {
      more_ = false;
      return kEnd;
    }
    if (role != ByteRole::kOwedLf) return b;
    rule_.Pass(role);
    ++pos_;
  }
}

bool DataReader::DataHasEnded() {
  return Peek() == kEnd;
}

[[gnu::always_inline]] inline int DataReader::SkipBlanks() {
  int b;
  while ((b = Peek()) == ' ') Take();
  return b;
}

[[gnu::always_inline]] inline void DataReader::Store(std::string& out, const std::uint8_t* from,
                                                     std::size_t n) {
  if (n > limit_ - out.size()) FatalError(ErrorCode::kIllegalFunctionCall);
  out.append(reinterpret_cast<const char*>(from), n);
}

// Reads one piece from the next byte on: the bytes up to a line end (passed), a stop byte of
// the reader (left unread) or the end of the data, across buffer ends. What the reader keeps
// goes to *out in runs.
template <class Stops, bool kLong, class Keeps>
[[gnu::always_inline]] inline DataReader::PieceEnd DataReader::Scan(std::string* out) {
  for (;;) {
    if (!more_ || (pos_ == count_ && !Refill())) return PieceEnd::kDataEnd;
    const std::uint8_t* p = data_ + pos_;
    const std::uint8_t* end = data_ + count_;
    const std::uint8_t* stop =
        kLong ? FindLongStop<Stops>(p, end, loadable_) : FindStop<Stops>(p, end, loadable_);
    if (stop != p) {
      if (out != nullptr) Store(*out, p, static_cast<std::size_t>(stop - p));
      rule_.PassOrdinary();
      pos_ += static_cast<std::size_t>(stop - p);
      if (stop == end) continue;
    }
    const ByteRole role = rule_.RoleOf(*stop);
    if (role == ByteRole::kKept) return PieceEnd::kStop;
    if (role == ByteRole::kDataEnd) {
      more_ = false;
      return PieceEnd::kDataEnd;
    }
    rule_.Pass(role);
    ++pos_;
    if (role == ByteRole::kLineEnd) return PieceEnd::kLineEnd;
    if (out != nullptr && Keeps::Keeps(role)) Store(*out, stop, 1);
  }
}

bool DataReader::ReadLine(std::string* out) {
  if (Peek() == kEnd) return false;
  if (out != nullptr) out->clear();
  const bool ended = Scan<LineStops, true, LineKeeps>(out) == PieceEnd::kLineEnd;
  text_end_ = base_ + pos_ - (ended ? 1 : 0);
  if (ended) PassOwedLf();
  item_start_ = true;
  return true;
}

// What may follow a closed quote or the blank that ends a number: more blanks, then a comma
// or a line end that belong to this field, or the start of the next field.
[[gnu::always_inline]] inline FieldEnd DataReader::FinishField() {
  const int b = SkipBlanks();
  if (b == kEnd) return FieldEnd::kDataEnd;
  if (b == ',') {
    Take();
    return FieldEnd::kComma;
  }
  if (rule_.RoleOf(static_cast<std::uint8_t>(b)) == ByteRole::kLineEnd) {
    Take();
    PassOwedLf();
    return FieldEnd::kLineEnd;
  }
  return FieldEnd::kNext;
}

// The usual field in one piece: up to 64 ordinary bytes in the buffer up to a comma or a CR,
// found in a window of field ends that serves the next fields as well. False, with nothing
// read, for anything else.
[[gnu::always_inline]] inline bool DataReader::ReadShortText(std::string& out, FieldEnd& end) {
  if (static_cast<std::size_t>(loadable_ - (data_ + pos_)) < 128) return false;
  // A window that starts at most 63 bytes back holds the end of any field of up to 64 bytes.
  if (window_start_ == kNoWindow || pos_ < window_start_ || pos_ - window_start_ >= 64) {
    window_ = ScanFieldEnds(data_ + pos_);
    window_start_ = pos_;
  }
  const unsigned end_at = NextEnd(window_, static_cast<unsigned>(pos_ - window_start_) + 1);
  if (end_at == 128) return false;
  const std::size_t stop = window_start_ + end_at;
  if (stop >= count_ || (data_[stop] != ',' && data_[stop] != kCr)) return false;
  // Nothing up to 1Ah comes before the stop, so a CR there ends the line.
  std::size_t kept = stop - pos_;
  while (data_[pos_ + kept - 1] == ' ') --kept;  // the first byte is no blank
  out.clear();
  Store(out, data_ + pos_, kept);
  pos_ = stop + 1;
  if (data_[stop] == ',') {
    rule_.PassOrdinary();
    end = FieldEnd::kComma;
  } else {
    rule_.Pass(ByteRole::kLineEnd);
    PassOwedLf();
    end = FieldEnd::kLineEnd;
  }
  return true;
}

FieldEnd DataReader::ReadUnquoted(std::string& out) {
  out.clear();
  FieldEnd end = FieldEnd::kDataEnd;
  switch (Scan<TextStops, false, TextKeeps>(&out)) {
    case PieceEnd::kStop:  // the comma
      Take();
      end = FieldEnd::kComma;
      break;
    case PieceEnd::kLineEnd:
      PassOwedLf();
      end = FieldEnd::kLineEnd;
      break;
    case PieceEnd::kDataEnd:
      break;
  }
  std::size_t from = 0;
  while (from < out.size() && (out[from] == ' ' || out[from] == '\t')) ++from;
  if (from < out.size() && out[from] == '"') {
    // A quote after leading TABs still opens the field; what follows the closing one goes.
    const std::size_t close = out.find('"', from + 1);
    if (close != std::string::npos) out.erase(close);
    out.erase(0, from + 1);
    return end;
  }
  std::size_t to = out.size();
  while (to > from && out[to - 1] == ' ') --to;
  out.erase(to);
  if (from > 0) out.erase(0, from);
  return end;
}

[[gnu::always_inline]] inline FieldEnd DataReader::ReadTextField(std::string& out) {
  FieldEnd end;
  if (more_ && pos_ < count_ && kPlainStart[data_[pos_]] && ReadShortText(out, end)) return end;
  const int b = SkipBlanks();
  if (b == kEnd) return FieldEnd::kNone;
  if (b == ',') {
    Take();
    out.clear();
    return FieldEnd::kComma;
  }
  if (b == '"') {
    Take();
    out.clear();
    if (Scan<QuotedStops, false, TextKeeps>(&out) != PieceEnd::kStop) return FieldEnd::kDataEnd;
    rule_.PassOrdinary();  // the closing quote
    ++pos_;
    if (pos_ < count_ && data_[pos_] == ',') {
      ++pos_;  // the usual separator
      return FieldEnd::kComma;
    }
    return FinishField();
  }
  if (kPlainStart[b] && ReadShortText(out, end)) return end;
  return ReadUnquoted(out);
}

inline bool DataReader::ReadNumberText(std::string& out) {
  if (SkipBlanks() == kEnd) return false;
  out.clear();
  if (Scan<NumberStops, false, NumberKeeps>(&out) == PieceEnd::kStop) {
    const std::uint8_t b = data_[pos_];
    Take();
    if (b == ' ') FinishField();
  }
  return true;
}

FieldEnd DataReader::ReadText(std::string& out) {
  item_start_ = true;
  return ReadTextField(out);
}

void DataReader::ReadFields(std::initializer_list<FieldItem> items) {
  item_start_ = true;
  for (const FieldItem& item : items) {
    if (Text* const* text = std::get_if<Text*>(&item)) {
      if (ReadTextField(**text) == FieldEnd::kNone) FatalError(ErrorCode::kInputPastEndOfFile);
    } else {
      if (!ReadNumberText(number_text_)) FatalError(ErrorCode::kInputPastEndOfFile);
      *std::get<float*>(item) = ConvertNumber(number_text_);
    }
  }
}

std::int64_t DataReader::SkipUnmatchedRecords(std::int64_t limit, const RecordQuery& query) {
  std::int64_t skipped = 0;
  // Peek passes an LF owed to a line end, so that the proofs start on the next field itself.
  while (skipped < limit && item_start_ && Peek() != kEnd) {
    // The scans load whole chunks, up to 63 bytes past the end they are given.
    const std::uint8_t* end = std::min(data_ + count_, loadable_ - 64);
    if (end <= data_ + pos_) break;
    const ProvenRun run = ProveUnmatchedRecords(data_ + pos_, end, limit - skipped, query);
    pos_ += run.bytes;
    if (run.bytes > 0) rule_.Pass(ByteRole::kOwedLf);  // the last byte passed
    skipped += run.records;
    if (!run.ran_out || end != data_ + count_) break;
    // A long run of records without the text: the rest of the file may go to the threads.
    // Kept bytes must pass through the buffer, so then it stays on this one.
    proven_alone_ += run.bytes;
    if (proven_alone_ >= CurrentParallelPlan().alone_first && kept_ == nullptr &&
        source_ != nullptr && source_->ReadsAt() && skipped < limit) {
      proven_alone_ = 0;
      const ParallelRun far =
          ProveUnmatchedInParallel(*source_, base_ + pos_, limit - skipped, query);
      if (far.records > 0) {
        Resume({far.end, ReadingRule()});  // after a CR LF, nothing of the rule is left over
        item_start_ = true;
        skipped += far.records;
        continue;
      }
    }
    if (!ReadOn()) break;
  }
  return skipped;
}

// One by one, as ReadLine would take them; false when a 1Ah has ended the data.
bool DataReader::CountBytes(std::size_t n, Tally& t) {
  for (const std::size_t stop = pos_ + n; pos_ < stop; ++pos_) {
    const ByteRole role = rule_.RoleOf(data_[pos_]);
    if (role == ByteRole::kDataEnd) {
      more_ = false;
      return false;
    }
    rule_.Pass(role);
    if (role == ByteRole::kOwedLf) continue;
    if (role == ByteRole::kLineEnd) {
      ++t.ended;
      t.length = 0;
      t.open = false;
      continue;
    }
    t.open = true;
    if (role != ByteRole::kNul) {
      if (t.length >= limit_) FatalError(ErrorCode::kIllegalFunctionCall);
      ++t.length;
    }
  }
  return true;
}

std::int64_t DataReader::SkipLines(LinesProven* proven) {
  constexpr std::size_t kBlocksAtOnce = 8;
  constexpr std::size_t kStep = LineBlock::kBytes;
  constexpr std::size_t kRun = LineRuns::kBytes;
  static_assert(kRun % kStep == 0);
  std::int64_t before = 0;  // the lines the threads counted
  const bool line_start = item_start_ && !rule_.OwesLineFeed() && rule_.PlainRunMayFollow();
  RecordRunProof proof;
  proof.going = proven != nullptr && line_start;
  if (proven != nullptr) *proven = {base_ + pos_, 0};
  // The proof goes on while every byte passed was in its runs.
  auto take_proof = [&](std::size_t from) {
    if (proof.end != 0) proven->end = base_ + from + proof.end;
    proven->records += static_cast<std::int64_t>(proof.lines);
  };
  // From the start of a line with nothing of the rule left over, a large regular file goes to
  // the threads first.
  if (line_start && kept_ == nullptr && source_ != nullptr && source_->ReadsAt() && more_) {
    const ParallelRun far =
        CountLinesInParallel(*source_, base_ + pos_, limit_, proof.going ? proven : nullptr);
    if (far.end != base_ + pos_) {
      Resume({far.end, ReadingRule()});  // after a CR LF line end
      item_start_ = true;
      before = far.records;
      proof.going = false;  // the threads proved what they could
    }
  }
  Tally t;
  while (more_ && (pos_ < count_ || Refill())) {
    // Plain runs go at once. No line can reach the limit in them: each holds a CR.
    if (count_ - pos_ >= kRun && rule_.PlainRunMayFollow() && limit_ >= 2 * kRun &&
        t.length + kRun <= limit_) {
      LineRuns runs;
      if (proof.going) {
        runs = ScanLineRuns(data_ + pos_, (count_ - pos_) / kRun, rule_.OwesLineFeed(), proof);
        take_proof(pos_);
      } else {
        runs = ScanLineRuns(data_ + pos_, (count_ - pos_) / kRun, rule_.OwesLineFeed());
      }
      if (runs.plain > 0) {
        const std::size_t bytes = runs.plain * kRun;
        // The last run holds a CR, usually near its end.
        const std::uint8_t* run_end = data_ + pos_ + bytes;
        const auto last_cr = std::find(std::make_reverse_iterator(run_end),
                                       std::make_reverse_iterator(run_end - kRun), kCr);
        const std::size_t after = static_cast<std::size_t>(last_cr.base() - (data_ + pos_));
        const bool owed_lf = after < bytes && data_[pos_ + after] == kLf;
        t.ended += static_cast<std::int64_t>(runs.crs);
        t.OpenAfterLastCr(bytes - after, owed_lf);
        rule_.PassPlainRun(after == bytes);
        pos_ += bytes;
      }
    }
    // The run that is not plain, or what is left of the buffer, in blocks.
    const std::size_t stop = count_ - pos_ >= kRun ? pos_ + kRun : count_;
    if (proof.going && pos_ < count_) {
      if (stop == count_ && static_cast<std::size_t>(loadable_ - (data_ + count_)) >= 63) {
        ProveRecordTail(data_ + pos_, count_ - pos_, rule_.OwesLineFeed(), proof);
        take_proof(pos_);
      }
      proof.going = false;
    }
    while (stop - pos_ >= kStep) {
      std::array<LineBlock, kBlocksAtOnce> blocks;
      const std::size_t n = std::min(kBlocksAtOnce, (stop - pos_) / kStep);
      ScanLineBlocks(data_ + pos_, n, blocks.data());
      // In locals for the loop, and back whenever the bytes go one by one.
      ReadingRule rule = rule_;
      std::size_t pos = pos_;
      for (std::size_t k = 0; k < n; ++k, pos += kStep) {
        const LineBlock& b = blocks[k];
        // Near the limit the bytes go one by one, which fails at the exact byte.
        if (!b.special && t.length + kStep <= limit_ && rule.PassRegularWords(b.cr, b.lf, 4)) {
          t.ended += b.crs;
          // The word of the last CR, chosen without a branch: where it lies is no pattern.
          unsigned base = 192;
          std::uint64_t word = b.cr[3];
          for (int w = 2; w >= 0; --w) {
            const bool none = word == 0;
            base = none ? 64 * static_cast<unsigned>(w) : base;
            word = none ? b.cr[w] : word;
          }
          if (word == 0) {
            // Only the first byte can be an LF here, the one owed to a CR just before.
            t.length += kStep - static_cast<std::size_t>(b.lf[0] & 1);
            t.open = true;
          } else {
            const unsigned last = base + 63 - static_cast<unsigned>(__builtin_clzll(word));
            const unsigned after = last + 1;
            const bool owed_lf = after < kStep && ((b.lf[after / 64] >> (after % 64)) & 1) != 0;
            t.OpenAfterLastCr(kStep - after, owed_lf);
          }
          continue;
        }
        rule_ = rule;
        pos_ = pos;
        if (!CountBytes(kStep, t)) return before + t.Lines();
        rule = rule_;
      }
      rule_ = rule;
      pos_ = pos;
    }
    if (stop == count_ && !CountBytes(count_ - pos_, t)) break;
  }
  return before + t.Lines();
}

}  // namespace tavex
