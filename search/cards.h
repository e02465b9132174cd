// The record cards: CurrentRecord under fixed labels, the searched field highlighted, and the
// choice to print its envelope or go on.
#pragma once

#include <array>

#include "search/state.h"

namespace tavex {

enum class CardColors { InForce, Normal, Highlight };

struct CardRow {
  int row;
  int column;
  CardColors colors;
  const char* label;  // its trailing blanks are the gap before the field
  Text NameRecord::*field;
};

using CardLayout = std::array<CardRow, 5>;

extern const CardLayout kCardA;
extern const CardLayout kCardB;
extern const CardLayout kCardC;
extern const CardLayout kCardD;
extern const CardLayout kCardE;

// Shows CurrentRecord on a card and returns after C, or after P once the envelope is printed.
void ShowCard(const CardLayout& layout);

void ShowCardA();
void ShowCardB();
void ShowCardC();
void ShowCardD();
void ShowCardE();

}  // namespace tavex
