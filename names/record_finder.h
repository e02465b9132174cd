// Where a names file holds each of a set of records, found in one pass over it in large blocks:
// a line that the record prefilter proves to be a plain record is taken apart only when its
// name, read raw from the block, hashes as one of theirs; the other lines are read as TAVKEY's
// stream reads them. A large file is cut at line ends into regions read on threads at once.
// Memory is set by the records sought, not by the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "names/record.h"

namespace tavex {

struct FoundRecords {
  // For each record sought, the first line (1-based, as TAVKEY's stream numbers them) whose
  // fields, read from the line alone, are the record's five; 0 where no line is.
  std::vector<std::int64_t> first_lines;
  std::int64_t lines = 0;
  std::uint64_t data_end = 0;    // the first 1Ah, or the size
  bool bare_line_feeds = false;  // an LF not right after a CR before data_end
  bool last_line_open = false;   // the last line has no CR
};

// The records sought, `count` of them, by their index; `record` may be called from several
// threads at once.
using RecordAt = std::function<const NameRecord&(std::size_t index)>;

// The first `size` bytes of the open regular file fd, read at offsets. Faults raise
// FatalError, and so does a request to end the program, on the calling thread.
FoundRecords FindRecords(int fd, std::uint64_t size, std::size_t count, const RecordAt& record);

// The records sought by their hashes alone, for a caller that does not hold them: `key_hash`
// gives RecordKeyHash of RecordKey of the index's record, `name_hash` RecordNameHash of its
// name, and `same` whether a line's key (RecordKey of its fields) is the record's, as surely
// as the caller can tell. Each may be called from several threads at once.
struct SoughtHashes {
  std::size_t count = 0;
  std::function<std::size_t(std::size_t index)> key_hash, name_hash;
  std::function<bool(std::size_t index, const std::string& key)> same;
};
std::size_t RecordKeyHash(const std::string& key);
std::size_t RecordNameHash(std::string_view name);
FoundRecords FindRecords(int fd, std::uint64_t size, const SoughtHashes& sought);

}  // namespace tavex
