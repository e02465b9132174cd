// Placeholder until the data-file layer lands.
#include "console/data_files.h"

#include "console/fatal.h"
#include "console/printer.h"

namespace tavex {

void OpenInputFile(const Text&, int) { FatalError(73); }
bool EndOfFile(int) { FatalError(73); }
void ReadFileLine(int, Text&) { FatalError(73); }
void ReadFields(int, std::initializer_list<FieldItem>) { FatalError(73); }
void CloseFile(int) {}
void CloseAllFiles() { ClosePrinterChannel(); }
void OpenInputSource(std::unique_ptr<ByteSource>, int, std::size_t) { FatalError(73); }

}  // namespace tavex
