// Where TAVFIND's record cards put each field, under which label and in which colours; TAVKEY
// draws its records on card A.
#pragma once

#include <array>

#include "names/record.h"

namespace tavex {

enum class CardColors { kInForce, kNormal, kHighlight };

struct CardRow {
  int row;
  int column;
  CardColors colors;
  const char* label;  // its trailing blanks are the gap before the field
  Text NameRecord::*field;
};

using CardLayout = std::array<CardRow, kFieldCount>;

extern const CardLayout kCardA;
extern const CardLayout kCardB;
extern const CardLayout kCardC;
extern const CardLayout kCardD;
extern const CardLayout kCardE;

}  // namespace tavex
