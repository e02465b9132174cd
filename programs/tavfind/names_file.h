// The names file names.dat: the start-up count and the reading of one record.
#pragma once

#include "programs/tavfind/state.h"

namespace tavex {

// Counts the lines of names.dat into the session's record_total.
void CountRecords(FindSession& session);

void OpenNamesFile();
// One field reading of the five fields, in file order.
void ReadNameRecord(NameRecord& into);
void CloseNamesFile();

}  // namespace tavex
