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

// A record sought by its hashes alone, for a caller that does not hold the records: 96 bits
// of its key (RecordKey of its fields, by two functions that fail apart) tell records apart as
// surely as their bytes would, and four bytes of its name's hash choose what is taken apart.
struct SoughtRecord {
  std::uint64_t key = 0;    // RecordKeyHash
  std::uint32_t check = 0;  // RecordCheckHash
  std::uint32_t name = 0;   // RecordNameHash of its name
};
std::uint64_t RecordKeyHash(std::string_view key);
std::uint32_t RecordCheckHash(std::string_view key);
std::uint32_t RecordNameHash(std::string_view name);
// Of `record`; `key` is a buffer for its key.
SoughtRecord SoughtRecordOf(const NameRecord& record, std::string& key);

// The finder's own tables (the filter of names, where each run of keys begins), kept by a
// caller that looks for batch after batch: allocated once, not again for each batch, where
// the allocator would keep what each left behind.
struct FinderTables {
  std::vector<std::uint64_t> filter;
  std::vector<std::uint32_t> starts;
};

// As above for `sought` by their index, which are the finder's table while it reads, so that
// nothing more than they and the first lines is held for each: they are left empty (their
// capacity kept). The first lines are made in the storage of `reused`, and the tables in
// `tables`, when they are given.
FoundRecords FindRecords(int fd, std::uint64_t size, std::vector<SoughtRecord>& sought,
                         std::vector<std::int64_t> reused = {}, FinderTables* tables = nullptr);

}  // namespace tavex
