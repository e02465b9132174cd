#include "programs/tavfind/names_file.h"

#include <optional>
#include <utility>

#include "console/core/console.h"
#include "console/files/data_files.h"

namespace tavex {

void CountRecords(FindSession& session) {
  session.record_total = 0;
  OpenNamesFile();
  // Every line is read and dropped, as a loop of EndOfFile and ReadFileLine would, but
  // without storing each one; or that was done already, on the same file as it is now.
  const std::optional<std::int64_t> ahead =
      session.counted_ahead != nullptr ? session.counted_ahead->Take(kNamesFile) : std::nullopt;
  session.record_total = ahead ? *ahead : SkipFileLines(kNamesFile);
  if (ahead) session.count_proof = session.counted_ahead->TakenProof();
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

template <std::size_t... kIndex>
void ReadFieldsInto(DataReader& reader, NameRecord& into, std::index_sequence<kIndex...>) {
  reader.ReadFields({&(into.*kFields[kIndex].member)...});
}

// A search for a byte 1Ah, which ends the data and so stands in no proven line: the
// prefilter proves the lines' records and never finds the text.
const Text kNowhere("\x1a");

}  // namespace

void ReadNameRecord(NameRecord& into) {
  ReadFieldsInto(into, std::make_index_sequence<kFieldCount>());
}

std::int64_t SkipWholeRecords(std::int64_t limit) {
  return SkipUnmatchedRecords(kNamesFile, limit, 0, kNowhere);
}

void ReadNameRecord(DataReader& reader, NameRecord& into) {
  ReadFieldsInto(reader, into, std::make_index_sequence<kFieldCount>());
}

std::int64_t SkipWholeRecords(DataReader& reader, std::int64_t limit) {
  return reader.SkipUnmatchedRecords(limit, RecordQuery{0, kNowhere});
}

void CloseNamesFile() {
  CloseFile(kNamesFile);
}

}  // namespace tavex
