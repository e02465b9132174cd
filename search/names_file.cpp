#include "search/names_file.h"

#include "console/console.h"
#include "console/data_files.h"

namespace tavex {

void CountRecords() {
  ClearScreen();
  // Shown before the count, which may take long (a large file, or a slow source).
  PresentScreen();
  RecordTotal = 0;
  OpenNamesFile();
  // Every line is read and dropped, as a loop of EndOfFile and ReadFileLine would, but
  // without storing each one.
  RecordTotal = SkipFileLines(kNamesFile);
  CloseNamesFile();
}

void OpenNamesFile() {
  OpenInputFile(kNamesFileName, kNamesFile);
}

void ReadNameRecord(NameRecord& into) {
  ReadFields(kNamesFile,
             {&into.name, &into.address1, &into.address2, &into.address3, &into.address4});
}

void CloseNamesFile() {
  CloseFile(kNamesFile);
}

}  // namespace tavex
