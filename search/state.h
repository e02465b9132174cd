// What TAVFIND keeps for its whole run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/text.h"

namespace tavex {

struct NameRecord {
  Text name;
  Text address1;
  Text address2;
  Text address3;
  Text address4;
};

inline constexpr int kNamesFile = 1;
inline constexpr int kSettingsFile = 2;

extern float RecordCount;
// The same count as a whole number. A float stops growing by 1 at 2^24, so the counting and
// every loop over the records run on this one; RecordCount follows it.
extern std::int64_t RecordTotal;
extern NameRecord CurrentRecord;
extern Text MenuChoice;
extern std::array<Text, 5> SearchText;  // for the choices A to E

// The full listing's tables: entry n holds record n, entry 0 is never used. They grow with
// the names file, so a file of any length is listed in full.
extern std::vector<NameRecord> ListingTables;

}  // namespace tavex
