// Placeholder until the line reader lands.
#include "console/line_reader.h"

#include "console/fatal.h"

namespace tavex {

void ReadLine(const Text&, Text&) { FatalError(73); }
EditedLine EditLine(const Text&, const Text&, bool) { FatalError(73); }

}  // namespace tavex
