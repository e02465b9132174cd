// What TAVFIND keeps for its whole run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/data_files.h"
#include "console/text.h"
#include "names/record.h"

namespace tavex {

inline constexpr FileNumber kNamesFile = 1;

// The lines of names.dat, counted at start-up; a whole number, since a float stops growing
// by 1 at 2^24.
extern std::int64_t RecordTotal;
extern NameRecord CurrentRecord;
extern Text MenuChoice;
extern std::array<Text, 5> SearchText;  // for the choices A to E

// The full listing's index: where in names.dat the first record of each page starts, so that
// a page's records are read again when it is shown and memory does not grow with the file
// beyond this. A names file that cannot be read again (a FIFO) keeps its records in the
// tables instead: entry n holds record n, entry 0 is never used.
extern std::vector<FileMark> ListingPages;
extern std::vector<NameRecord> ListingTables;

}  // namespace tavex
