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

// The full listing's tables: entry n holds record n, entry 0 is never used. They grow with
// the names file, so a file of any length is listed in full.
extern std::vector<NameRecord> ListingTables;

}  // namespace tavex
