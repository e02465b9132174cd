// The text of a file being imported, a block at a time: the raw bytes come from a source that
// can be read again from any offset (so the file can be gone through more than once without
// being held), turned into UTF-8 where the file is in another set, into a window that holds
// what a reader is taking apart and not much more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/text_lines.h"

namespace tavex {

// The bytes of the file.
class ByteBlocks {
 public:
  virtual ~ByteBlocks() = default;
  // Up to n bytes from offset into `to`; 0 at the end. A fault throws (the caller's own type).
  virtual std::size_t ReadAt(std::uint64_t offset, char* to, std::size_t n) = 0;
};

class BytesInMemory : public ByteBlocks {
 public:
  explicit BytesInMemory(std::string_view bytes) : bytes_(bytes) {}
  std::size_t ReadAt(std::uint64_t offset, char* to, std::size_t n) override;

 private:
  std::string_view bytes_;
};

inline constexpr std::size_t kTextBlock = 1 << 20;

class Utf8Decoder;

// UTF-8 text from `start` of the source: the bytes as they are, or decoded from `charset`
// (any name iconv knows; "" for none). Bytes the set cannot decode throw InputError at their
// line in the source's bytes from `start`. A UTF-8 byte-order mark the decoding makes at the
// very start is dropped when `drop_mark` is set.
class TextWindow {
 public:
  TextWindow(ByteBlocks& source, std::uint64_t start, const std::string& charset = "",
             bool drop_mark = false, std::size_t block = kTextBlock);
  ~TextWindow();
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  // The text read and not yet consumed.
  std::string_view text() const { return {buffer_.data() + begin_, buffer_.size() - begin_}; }
  // No text is left to read past text().
  bool ended() const { return ended_; }
  // Reads more behind text(), which keeps its bytes (its view moves); false at the end.
  bool More();
  void Consume(std::size_t n) { begin_ += n; }
  // Offset in the text of text()'s first byte.
  std::uint64_t offset() const { return consumed_ + begin_; }

 private:
  ByteBlocks& source_;
  std::uint64_t at_;  // of the next raw byte to read
  std::uint64_t raw_start_;
  std::size_t block_;
  std::unique_ptr<Utf8Decoder> decoder_;
  bool drop_mark_;
  std::string buffer_;
  std::string raw_;
  std::size_t begin_ = 0;
  std::uint64_t consumed_ = 0;  // text dropped from the front of the buffer
  bool ended_ = false;
};

// Physical lines of the window's text, numbered and ended as SplitTextLines ends them. A line
// stays valid until the next call.
class LineReader {
 public:
  explicit LineReader(TextWindow& window) : window_(window) {}
  bool Next(TextLine& line);

 private:
  TextWindow& window_;
  std::size_t pending_ = 0;  // the length of the line handed out last, with its end
  int number_ = 0;
};

// Counts lines as LineOfOffset does, over text that comes in pieces.
class LineCounter {
 public:
  void Count(std::string_view piece);
  // The line of the byte that follows what was counted, the text from there on being `rest`.
  int LineAt(std::string_view rest) const;

 private:
  int line_ = 1;
  bool after_cr_ = false;
};

// Every record a reader of one format takes from UTF-8 text held whole (sync, the mailing and
// the tests hold theirs); the same reading as a file's, a block at a time.
template <typename Reader, typename Record>
std::vector<Record> ReadAllInMemory(std::string_view text) {
  BytesInMemory source(text);
  TextWindow window(source, 0);
  Reader reader(window);
  std::vector<Record> records;
  Record record;
  while (reader.Next(record)) records.push_back(record);
  return records;
}

}  // namespace tavex
