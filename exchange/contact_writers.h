// Names records out to the formats other programs read: CSV (UTF-8 with a byte-order mark
// and a header) and vCard 3.0. Fields are code page 437; each byte becomes the character the
// screen shows for it, so that reading the file back gives the same bytes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/text.h"

namespace tavex {

using RecordFields = std::array<Text, 5>;  // name, then the four address lines

std::string WriteCsv(const std::vector<RecordFields>& records);
std::string WriteVCards(const std::vector<RecordFields>& records);

}  // namespace tavex
