#include "programs/tavfind/names_file.h"

#include <initializer_list>
#include <utility>

#include "console/core/console.h"
#include "console/files/data_files.h"

namespace tavex {

void CountRecords(FindSession& session) {
  session.record_total = 0;
  OpenNamesFile();
  // Every line is read and dropped, as a loop of EndOfFile and ReadFileLine would, but
  // without storing each one.
  session.record_total = SkipFileLines(kNamesFile);
  CloseNamesFile();
}

void OpenNamesFile() {
  OpenInputFile(kNamesFileName, kNamesFile);
}

namespace {

template <class Read, std::size_t... kIndex>
void ReadFieldsInto(const Read& read, NameRecord& into, std::index_sequence<kIndex...>) {
  read({&(into.*kFields[kIndex].member)...});
}

// A search for a byte 1Ah, which ends the data and so stands in no proven line: the
// prefilter proves the lines' records and never finds the text.
const Text& Nowhere() {
  static const Text kNowhere("\x1a");
  return kNowhere;
}

}  // namespace

void ReadNameRecord(NameRecord& into) {
  ReadFieldsInto([](std::initializer_list<FieldItem> items) { ReadFields(kNamesFile, items); },
                 into, std::make_index_sequence<kFieldCount>());
}

void ReadNameRecord(DataReader& reader, NameRecord& into) {
  ReadFieldsInto([&](std::initializer_list<FieldItem> items) { reader.ReadFields(items); }, into,
                 std::make_index_sequence<kFieldCount>());
}

std::int64_t SkipWholeRecords(std::int64_t limit) {
  return SkipUnmatchedRecords(kNamesFile, limit, 0, Nowhere());
}

std::int64_t SkipWholeRecords(DataReader& reader, std::int64_t limit) {
  return reader.SkipUnmatchedRecords(limit, RecordQuery{0, Nowhere()});
}

void CloseNamesFile() {
  CloseFile(kNamesFile);
}

}  // namespace tavex
