// ReadLine: a prompt, one edited line, parsed as one item.
#pragma once

#include "console/text.h"

namespace tavex {

void ReadLine(const Text& prompt, Text& variable);

}  // namespace tavex
