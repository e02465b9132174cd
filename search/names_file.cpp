#include "search/names_file.h"

#include "console/console.h"
#include "console/data_files.h"

namespace tavex {

void CountRecords() {
  ClearScreen();
  RecordTotal = 0;
  RecordCount = 0;
  OpenNamesFile();
  Text line;
  while (!EndOfFile(kNamesFile)) {
    ++RecordTotal;
    RecordCount = static_cast<float>(RecordTotal);
    ReadFileLine(kNamesFile, line);
  }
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
