#include "search/cards.h"

#include "console/console.h"
#include "search/envelope.h"

namespace tavex {

namespace {

using C = CardColors;

void SetCardColors(CardColors colors) {
  switch (colors) {
    case C::InForce:
      break;
    case C::Normal:
      SetColors(15, 0);
      break;
    case C::Highlight:
      SetColors(4, 15);
      break;
  }
}

}  // namespace

void ShowCard(const CardLayout& layout) {
  ClearScreen();
  for (const CardRow& row : layout) {
    SetCursor(row.row, row.column);
    SetCardColors(row.colors);
    WriteText(row.label);
    WriteLine(CurrentRecord.*row.field);
  }
  SetCursor(15, 5);
  SetColors(15, 0);
  WriteLine("Do you wish to <P>rint this envelope, <C>ontinue the search?");
  SetCursor(17, 5);
  WriteLine("Enter <P>, or <C>");
  if (ReadChoice("PC") == 'P') PrintEnvelope();
}

void ShowCardA() {
  ShowCard(kCardA);
}
void ShowCardB() {
  ShowCard(kCardB);
}
void ShowCardC() {
  ShowCard(kCardC);
}
void ShowCardD() {
  ShowCard(kCardD);
}
void ShowCardE() {
  ShowCard(kCardE);
}

}  // namespace tavex
