// The record cards: CurrentRecord under fixed labels, the searched field highlighted, and the
// choice to print its envelope or go on.
#pragma once

#include "names/card_layouts.h"
#include "search/state.h"

namespace tavex {

// Shows CurrentRecord on a card and returns after C, or after P once the envelope is printed.
void ShowCard(const CardLayout& layout);

void ShowCardA();
void ShowCardB();
void ShowCardC();
void ShowCardD();
void ShowCardE();

}  // namespace tavex
