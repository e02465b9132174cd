#include "programs/tavfind/cards.h"

#include "console/core/console.h"
#include "printing/envelope_job/envelope.h"

namespace tavex {

namespace {

using C = CardColors;

void SetCardColors(CardColors colors) {
  switch (colors) {
    case C::kInForce:
      break;
    case C::kNormal:
      SetColors(15, 0);
      break;
    case C::kHighlight:
      SetColors(4, 15);
      break;
  }
}

}  // namespace

void ShowCard(const NameRecord& record, const CardLayout& layout) {
  ClearScreen();
  for (const CardRow& row : layout) {
    SetCursor(row.row, row.column);
    SetCardColors(row.colors);
    WriteText(row.label);
    WriteLine(record.*row.field);
  }
  SetCursor(15, 5);
  SetColors(15, 0);
  WriteLine("Do you wish to <P>rint this envelope, <C>ontinue the search?");
  SetCursor(17, 5);
  WriteLine("Enter <P>, or <C>");
  if (ReadChoice("PC") == 'P') PrintEnvelope(record);
}

void ShowCardA(const NameRecord& record) {
  ShowCard(record, kCardA);
}
void ShowCardB(const NameRecord& record) {
  ShowCard(record, kCardB);
}
void ShowCardC(const NameRecord& record) {
  ShowCard(record, kCardC);
}
void ShowCardD(const NameRecord& record) {
  ShowCard(record, kCardD);
}
void ShowCardE(const NameRecord& record) {
  ShowCard(record, kCardE);
}

}  // namespace tavex
