// The characters the symbol sets give the bytes 128 to 255.
#pragma once

#include <cstdint>

#include "pcl/settings.h"

namespace tavex {

// The character a printable byte (20h and up) prints as; 0 when it prints nothing.
char32_t SymbolSetChar(PclSymbolSet set, std::uint8_t byte);

}  // namespace tavex
