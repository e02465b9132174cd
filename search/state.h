// What TAVFIND keeps for its whole run.
#pragma once

#include <array>
#include <vector>

#include "console/text.h"

namespace tavex {

struct NameRecord {
  Text name;
  Text address1;
  Text address2;
  Text address3;
  Text address4;
};

inline constexpr int kNamesFile = 1;
inline constexpr int kSettingsFile = 2;

extern float RecordCount;
extern NameRecord CurrentRecord;
extern Text MenuChoice;
extern std::array<Text, 5> SearchText;  // for the choices A to E

}  // namespace tavex
