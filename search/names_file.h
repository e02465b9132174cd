// The names file names.dat: the start-up count and the reading of one record.
#pragma once

#include "search/state.h"

namespace tavex {

// Clears the screen and counts the lines of names.dat into RecordTotal.
void CountRecords();

void OpenNamesFile();
// One field reading of the five fields, in file order.
void ReadNameRecord(NameRecord& into);
void CloseNamesFile();

}  // namespace tavex
