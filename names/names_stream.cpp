#include "names/names_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "console/end_request.h"
#include "console/files/data_reader.h"
#include "console/files/reading_rule.h"
#include "names/names_parser.h"

namespace tavex {

namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kCtrlZ = 0x1A;
// Room behind the data for the reader's scans, which load whole chunks.
constexpr std::size_t kScanRoom = 128;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The stops of a plain stretch of a line: a field's end, and every byte the reading rule has
// a role of its own for. A line that is plain up to a line end needs no reader.
constexpr std::array<bool, 256> kPlainStops = [] {
  std::array<bool, 256> stops{};
  for (const std::uint8_t b :
       {kCr, kLf, std::uint8_t{0}, kCtrlZ, std::uint8_t{'"'}, std::uint8_t{','}}) {
    stops[b] = true;
  }
  return stops;
}();

// A field between commas of a plain line, as the reader trims it.
Text PlainField(std::string_view piece) {
  const std::size_t first = piece.find_first_not_of(" \t");
  if (first == std::string_view::npos) return Text();
  piece.remove_prefix(first);
  piece.remove_suffix(piece.size() - (piece.find_last_not_of(' ') + 1));
  return Text(piece);
}

}  // namespace

std::vector<Text> StreamLine::Fields() const {
  if (!plain) {
    const std::string copy(bytes);
    return SplitFields(copy, 0, copy.size());
  }
  std::vector<Text> fields;
  std::string_view rest = bytes.substr(0, text_size);
  for (;;) {
    const std::size_t comma = rest.find(',');
    fields.push_back(PlainField(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return fields;
}

NameRecord StreamLine::Record() const {
  const std::vector<Text> fields = Fields();
  NameRecord r;
  for (int i = 0; i < kFieldCount && i < static_cast<int>(fields.size()); ++i) {
    FieldOf(r, i) = fields[static_cast<std::size_t>(i)];
  }
  return r;
}

int CountPlainFields(std::string_view line) {
  return static_cast<int>(std::count(line.begin(), line.end(), ',')) + 1;
}

NamesStream::NamesStream(Reader read, std::size_t block_size)
    : read_(std::move(read)), block_size_(std::max<std::size_t>(block_size, 1)) {}

bool NamesStream::Fill() {
  if (ended_) return false;
  // Every block is a chance to end, however large the file.
  EndIfRequested();
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, count_ - pos_);
    base_ += pos_;
    count_ -= pos_;
    pos_ = 0;
  }
  // A line longer than a block doubles what is read, so that it is scanned again only a few
  // times however long it is.
  const std::size_t want = std::max(block_size_, count_);
  if (buffer_.size() < count_ + want + kScanRoom) buffer_.resize(count_ + want + kScanRoom);
  const std::size_t got = std::min(read_(buffer_.data() + count_, want), want);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  const void* mark = std::memchr(buffer_.data() + count_, kCtrlZ, got);
  if (mark != nullptr) {
    count_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - buffer_.data());
    ended_ = true;
  } else {
    count_ += got;
  }
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(count_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(count_ + kScanRoom), 0);
  return true;
}

void NamesStream::TakeLine(StreamLine& line, std::size_t length, std::size_t text_size) {
  const char* bytes = reinterpret_cast<const char*>(buffer_.data() + pos_);
  line.number = ++lines_;
  line.begin = base_ + pos_;
  line.end = line.begin + length;
  line.bytes = std::string_view(bytes, length);
  line.text_size = text_size;
  if (!line.plain) {
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[i] != static_cast<char>(kLf)) continue;
      const std::uint8_t before = i == 0 ? last_byte_ : static_cast<std::uint8_t>(bytes[i - 1]);
      if (before != kCr) bare_line_feeds_ = true;
    }
  }
  last_byte_ = static_cast<std::uint8_t>(bytes[length - 1]);
  last_line_open_ = line.Open();
  pos_ += length;
}

bool NamesStream::TakePlainLine(StreamLine& line) {
  const std::uint8_t* p = buffer_.data() + pos_;
  const std::uint8_t* end = buffer_.data() + count_;
  const std::uint8_t* q = p;
  int commas = 0;
  for (; q < end; ++q) {
    if (!kPlainStops[*q]) continue;
    if (*q != ',') break;
    ++commas;
  }
  // A line begins in the rule's first state, and nothing but plain bytes came since.
  ReadingRule rule;
  if (q == end || rule.Step(*q) != ByteRole::kLineEnd) return false;
  std::size_t length = static_cast<std::size_t>(q - p) + 1;
  if (q + 1 < end) {
    if (rule.RoleOf(q[1]) == ByteRole::kOwedLf) ++length;
  } else if (!ended_) {
    return false;  // the LF of this line end may be in the next block
  }
  line.plain = true;
  line.field_count = commas + 1;
  TakeLine(line, length, static_cast<std::size_t>(q - p));
  return true;
}

bool NamesStream::Next(StreamLine& line) {
  for (;;) {
    if (pos_ < count_) {
      if (TakePlainLine(line)) return true;
      DataReader reader(buffer_.data() + pos_, count_ - pos_, buffer_.size() - count_, kNoLimit);
      reader.ReadLine(nullptr);
      const std::size_t text_size = reader.line_text_end();
      reader.AtEnd();  // passes the LF that belongs to the line end
      const std::size_t length = reader.position();
      // A line that reaches the end of the buffer may go on in the next block.
      if (length < count_ - pos_ || ended_) {
        line.plain = false;
        const std::string copy(reinterpret_cast<const char*>(buffer_.data() + pos_), length);
        line.field_count = static_cast<int>(SplitFields(copy, 0, copy.size()).size());
        TakeLine(line, length, text_size);
        return true;
      }
    } else if (ended_) {
      data_end_ = base_ + count_;
      return false;
    }
    Fill();
  }
}

}  // namespace tavex
