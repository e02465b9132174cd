// A search of a names file as TAVFIND runs it, on bytes in memory: records of five text
// fields read one after the other, each matched in one field, with the record prefilter or
// without it. The prefilter's tests and its fuzz target compare the two.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/data_files.h"

namespace tavex::testing {

struct SearchOutcome {
  std::vector<std::int64_t> matches;  // record numbers
  std::array<Text, 5> last;           // the record read last, as the search leaves it
  int error = 0;                      // the code the reading ended the program with
  std::int64_t error_at = 0;          // and the record it was reading then
  bool operator==(const SearchOutcome&) const = default;
};

// The match rule written out plainly, so that it does not lean on what the prefilter uses.
inline bool PlainMatch(const Text& field, const Text& text) {
  return !field.empty() && UpperCase(field).find(text) != Text::npos;
}

// Reads `records` records as a search of field `field` for the upper-cased text does.
inline SearchOutcome SearchRecords(const std::string& bytes, std::int64_t records, int field,
                                   const Text& text, std::size_t block, bool prefilter) {
  SearchOutcome out;
  OpenInputSource(MemorySource(bytes), 1, block);
  std::int64_t n = 1;
  try {
    for (; n <= records; ++n) {
      if (prefilter) n += SkipUnmatchedRecords(1, records - n, field, text);
      auto& r = out.last;
      ReadFields(1, {&r[0], &r[1], &r[2], &r[3], &r[4]});
      if (PlainMatch(r[field], text)) out.matches.push_back(n);
    }
  } catch (const ProgramEnd& end) {
    out.error = end.code;
    out.error_at = n;
    out.last = {};  // what a failed reading leaves behind is never seen
  }
  CloseFile(1);
  return out;
}

// The records a search reads: the lines of the start-up count, or, where a line too long
// would end the count, the CRs.
inline std::int64_t CountRecords(const std::string& bytes) {
  OpenInputSource(MemorySource(bytes), 1);
  std::int64_t lines = 0;
  try {
    lines = SkipFileLines(1);
  } catch (const ProgramEnd&) {
    lines = static_cast<std::int64_t>(std::count(bytes.begin(), bytes.end(), '\r'));
  }
  CloseFile(1);
  return lines;
}

}  // namespace tavex::testing
