// The record prefilter of the searches: proves, from the bit masks of a run of lines, that
// the reading rules read each of them as one record of five text fields ending at its CR LF,
// and that the search text cannot be in the searched field of any of them, so that the run
// can be passed without building a field. Whatever it cannot prove is left to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavex {

// What a search looks for: the upper-cased text (not empty) in field 0-4 of each record.
struct RecordQuery {
  int field = 0;
  std::string_view text;
};

struct ProvenRun {
  std::size_t bytes = 0;     // the lines proven, line ends included
  std::int64_t records = 0;  // how many
  bool ran_out = false;      // it stopped in a line that goes on past the end of the bytes
};

// From the start of a field at p (nothing of the reading rule left over from before: no LF
// just kept, no LF owed), the longest run of at most `limit` records in [p, end) that are
// proven to be read each up to a CR LF, without the text in the field. The scans load up to 63
// bytes past end, which are never taken.
ProvenRun ProveUnmatchedRecords(const std::uint8_t* p, const std::uint8_t* end, std::int64_t limit,
                                const RecordQuery& query);

}  // namespace tavex
