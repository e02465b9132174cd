// names.dat read line by line from a source in blocks, through the same reader as TAVFIND's
// reading, without holding the file: TAVKEY's start-up check, its searches and its saves read
// a file of any size in memory that does not grow with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/text.h"
#include "console/files/data_reader.h"
#include "names/record.h"

namespace tavex {

// One line as TAVFIND's line count sees it: only CR ends a line (with one LF after it).
struct StreamLine {
  std::int64_t number = 0;  // 1-based
  std::uint64_t begin = 0;  // byte range in the file, line end included
  std::uint64_t end = 0;
  // The line as the file holds it, with its line end; kScanSlack readable bytes lie behind
  // it. Valid until the next line is read.
  std::string_view bytes;
  std::size_t text_size = 0;  // the line without its line end
  int field_count = 0;        // the text fields ReadFields finds in this line alone

  Text LineText() const { return Text(bytes.substr(0, text_size)); }
  bool Open() const { return text_size == bytes.size(); }  // no CR: the last line
  bool IsRecord() const { return field_count == kFieldCount; }
  std::vector<Text> Fields() const;
  NameRecord Record() const;
};

// A query that every proven record answers with "not there": 1Ah ends the data, so no proven
// line holds it; SkipRecords then passes the five-field records themselves.
inline constexpr RecordQuery kAnyRecord{0, "\x1a"};

class NamesStream {
 public:
  // Reads up to n bytes into `into`; 0 at the end. Faults raise FatalError.
  using Reader = std::function<std::size_t(std::uint8_t* into, std::size_t n)>;
  explicit NamesStream(Reader read, std::size_t block_size = 64 * 1024);
  NamesStream(NamesStream&&) noexcept;
  ~NamesStream();

  // The next line; false at the end of the data (the first 1Ah, or the end of the source).
  bool Next(StreamLine& line);

  // Passes the lines that come next, at most `limit`, for as long as the record prefilter
  // proves each to be one record of five fields ending at its CR LF, without the query's text
  // in its field; returns how many. Next then gives the line after them, numbered on.
  std::int64_t SkipRecords(std::int64_t limit, const RecordQuery& query);
  // The same on this thread alone, with the bytes of the lines passed, line ends included, in
  // *bytes (what it held is replaced), for a caller that looks at them.
  std::int64_t SkipRecords(std::int64_t limit, const RecordQuery& query, std::string* bytes);

  // Known once Next has returned false:
  std::uint64_t DataEnd() const { return data_end_; }
  // An LF not right after a CR: a line end of another editor, which TAVFIND does not see.
  bool BareLineFeeds() const { return bare_line_feeds_; }
  bool LastLineOpen() const { return last_line_open_; }

 private:
  class Source;
  class FileSource;
  friend NamesStream NamesStreamOfFile(int fd);
  NamesStream(std::unique_ptr<Source> source, std::size_t block_size);

  std::unique_ptr<Source> source_;  // where the reader's pointer to it stays put
  DataReader reader_;
  std::string line_;  // the bytes of the line read last, then the scans' slack
  std::int64_t lines_ = 0;
  char last_byte_ = 0;  // of the data passed so far
  std::uint64_t data_end_ = 0;
  bool bare_line_feeds_ = false;
  bool last_line_open_ = false;
};

// The stream of an open file from its start, read with pread so the descriptor's offset stays;
// from a regular file SkipRecords may prove a long run on threads, as TAVFIND's search does.
NamesStream NamesStreamOfFile(int fd);

}  // namespace tavex
