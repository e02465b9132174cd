/*
 * Storage for the run-wide search state, which starts empty and zero.
 */
#include "search/state.h"

namespace tavex {

std::int64_t RecordTotal = 0;
NameRecord CurrentRecord;
Text MenuChoice;
std::array<Text, 5> SearchText;
std::vector<FileMark> ListingPages;
std::vector<NameRecord> ListingTables;

}  // namespace tavex
