// The names file names.dat: the start-up count and the reading of one record.
#pragma once

#include <cstdint>

#include "console/files/data_reader.h"
#include "programs/tavfind/state.h"

namespace tavex {

// Counts the lines of names.dat into the session's record_total.
void CountRecords(FindSession& session);

void OpenNamesFile();
// One field reading of the five fields, in file order.
void ReadNameRecord(NameRecord& into);
// Passes the records that come next, at most `limit`, for as long as they are proven to be
// read one to a line; returns how many. What follows is read as it would have been.
std::int64_t SkipWholeRecords(std::int64_t limit);
void CloseNamesFile();

// The same two on a reader of names.dat's bytes of its own, apart from the numbered file (the
// listing's proof, on a thread of its own).
void ReadNameRecord(DataReader& reader, NameRecord& into);
std::int64_t SkipWholeRecords(DataReader& reader, std::int64_t limit);

}  // namespace tavex
