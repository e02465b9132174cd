#include "search/state.h"

namespace tavex {

float RecordCount = 0;
NameRecord CurrentRecord;
Text MenuChoice;
std::array<Text, 5> SearchText;

}  // namespace tavex
