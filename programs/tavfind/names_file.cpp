#include "programs/tavfind/names_file.h"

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

template <std::size_t... kIndex>
void ReadFieldsInto(NameRecord& into, std::index_sequence<kIndex...>) {
  ReadFields(kNamesFile, {&(into.*kFields[kIndex].member)...});
}

}  // namespace

void ReadNameRecord(NameRecord& into) {
  ReadFieldsInto(into, std::make_index_sequence<kFieldCount>());
}

void CloseNamesFile() {
  CloseFile(kNamesFile);
}

}  // namespace tavex
