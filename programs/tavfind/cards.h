// The record cards: the record under fixed labels, the searched field highlighted, and the
// choice to print its envelope or go on.
#pragma once

#include "cards/card_layouts.h"
#include "programs/tavfind/state.h"

namespace tavex {

// Shows the record on a card and returns after C, or after P once its envelope is printed.
void ShowCard(const NameRecord& record, const CardLayout& layout);

void ShowCardA(const NameRecord& record);
void ShowCardB(const NameRecord& record);
void ShowCardC(const NameRecord& record);
void ShowCardD(const NameRecord& record);
void ShowCardE(const NameRecord& record);

}  // namespace tavex
