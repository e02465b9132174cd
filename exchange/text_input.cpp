#include "exchange/text_input.h"

#include <algorithm>
#include <cstring>

#include "exchange/charset.h"
#include "exchange/input_error.h"

namespace tavex {

namespace {

// The line of the source's byte at `offset`, counting from `start`, as LineOfOffset counts
// in those bytes.
int LineOfRawOffset(ByteBlocks& source, std::uint64_t start, std::uint64_t offset) {
  LineCounter counter;
  std::string block(kTextBlock, '\0');
  std::uint64_t at = start;
  while (at < offset) {
    const std::size_t n =
        source.ReadAt(at, block.data(),
                      static_cast<std::size_t>(std::min<std::uint64_t>(offset - at, kTextBlock)));
    if (n == 0) break;
    counter.Count(std::string_view(block.data(), n));
    at += n;
  }
  const std::size_t n = source.ReadAt(offset, block.data(), 1);
  return counter.LineAt(std::string_view(block.data(), n));
}

}  // namespace

std::size_t BytesInMemory::ReadAt(std::uint64_t offset, char* to, std::size_t n) {
  if (offset >= bytes_.size()) return 0;
  n = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(to, bytes_.data() + offset, n);
  return n;
}

TextWindow::TextWindow(ByteBlocks& source, std::uint64_t start, const std::string& charset,
                       bool drop_mark, std::size_t block)
    : source_(source),
      at_(start),
      raw_start_(start),
      block_(block),
      decoder_(charset.empty() ? nullptr : std::make_unique<Utf8Decoder>(charset)),
      drop_mark_(drop_mark) {}

TextWindow::~TextWindow() = default;

bool TextWindow::More() {
  if (ended_) return false;
  if (begin_ > 0) {
    consumed_ += begin_;
    buffer_.erase(0, begin_);
    begin_ = 0;
  }
  const std::size_t before = buffer_.size();
  for (;;) {
    if (!decoder_) {
      buffer_.resize(before + block_);
      const std::size_t n = source_.ReadAt(at_, buffer_.data() + before, block_);
      buffer_.resize(before + n);
      at_ += n;
      if (n == 0) ended_ = true;
    } else {
      raw_.resize(block_);
      const std::size_t n = source_.ReadAt(at_, raw_.data(), block_);
      at_ += n;
      if (n == 0) ended_ = true;
      if (const auto fault = decoder_->Decode(std::string_view(raw_.data(), n), n == 0, buffer_)) {
        const auto offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(at_ - n) + *fault);
        throw InputError(LineOfRawOffset(source_, raw_start_, offset),
                         "bytes that are not " + decoder_->name() + " text");
      }
    }
    if (drop_mark_ && (buffer_.size() >= 3 || ended_)) {
      drop_mark_ = false;
      if (std::string_view(buffer_).starts_with("\xEF\xBB\xBF")) buffer_.erase(0, 3);
    }
    if (ended_ || (buffer_.size() > before && !drop_mark_)) break;
  }
  return buffer_.size() > before;
}

bool LineReader::Next(TextLine& line) {
  window_.Consume(pending_);
  pending_ = 0;
  std::size_t from = 0;  // where the line end is still to be looked for
  for (;;) {
    const std::string_view text = window_.text();
    const char* p = text.data();
    const std::size_t size = text.size();
    // Lines are short: a plain look at each byte beats calls that set up for long runs.
    std::size_t end = from;
    while (end < size && p[end] != '\n' && p[end] != '\r') ++end;
    if (end < size) {
      // A CR at the end of what is read may be the first half of CR LF.
      if (p[end] == '\r' && end + 1 == size && !window_.ended()) {
        from = end;
        window_.More();
        continue;
      }
      line = {++number_, text.substr(0, end)};
      pending_ = end + 1 + (p[end] == '\r' && end + 1 < size && p[end + 1] == '\n');
      return true;
    }
    if (!window_.ended()) {
      from = size;
      window_.More();
      continue;
    }
    if (size == 0) return false;
    line = {++number_, text};
    pending_ = size;
    return true;
  }
}

void LineCounter::Count(std::string_view piece) {
  for (const char c : piece) {
    if (after_cr_) {
      after_cr_ = false;
      ++line_;
      if (c == '\n') continue;
    }
    if (c == '\n') {
      ++line_;
    } else if (c == '\r') {
      after_cr_ = true;
    }
  }
}

int LineCounter::LineAt(std::string_view rest) const {
  return line_ + (after_cr_ && (rest.empty() || rest[0] != '\n') ? 1 : 0);
}

}  // namespace tavex
