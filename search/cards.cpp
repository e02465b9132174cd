#include "search/cards.h"

#include "console/console.h"
#include "search/envelope.h"

namespace tavex {

namespace {

using C = CardColors;
constexpr auto kName = &NameRecord::name;
constexpr auto kAddress1 = &NameRecord::address1;
constexpr auto kAddress2 = &NameRecord::address2;
constexpr auto kAddress3 = &NameRecord::address3;
constexpr auto kAddress4 = &NameRecord::address4;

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

const CardLayout kCardA = {{
    {8, 5, C::Highlight, "Name:               ", kName},
    {9, 5, C::Normal, "Address #1:         ", kAddress1},
    {10, 5, C::Normal, "Address #2:         ", kAddress2},
    {11, 5, C::Normal, "Address #3:         ", kAddress3},
    {12, 5, C::Normal, "Address #4:         ", kAddress4},
}};

// The Name row takes the caller's colours, unlike every other card.
const CardLayout kCardB = {{
    {5, 10, C::InForce, "Name:            ", kName},
    {6, 10, C::Highlight, "Address #1:      ", kAddress1},
    {7, 10, C::Normal, "Address #2:      ", kAddress2},
    {8, 10, C::Normal, "Address #3:      ", kAddress3},
    {9, 10, C::Normal, "Address #4:      ", kAddress4},
}};

const CardLayout kCardC = {{
    {5, 5, C::Normal, "Name:              ", kName},
    {6, 5, C::Normal, "Address #1:        ", kAddress1},
    {7, 5, C::Highlight, "Address #2:        ", kAddress2},
    {8, 5, C::Normal, "Address #3:        ", kAddress3},
    {9, 5, C::Normal, "Address #4:        ", kAddress4},
}};

const CardLayout kCardD = {{
    {5, 5, C::Normal, "Name:             ", kName},
    {6, 5, C::Normal, "Address #1:       ", kAddress1},
    {7, 5, C::Normal, "Address #2:       ", kAddress2},
    {8, 5, C::Highlight, "Address #3:       ", kAddress3},
    {9, 5, C::Normal, "Address #4:       ", kAddress4},
}};

// "Address #1" without its colon is how this card has always read.
const CardLayout kCardE = {{
    {5, 10, C::Normal, "Name:             ", kName},
    {6, 10, C::Normal, "Address #1        ", kAddress1},
    {7, 10, C::Normal, "Address #2:       ", kAddress2},
    {8, 10, C::Normal, "Address #3:       ", kAddress3},
    {9, 10, C::Highlight, "Address #4:       ", kAddress4},
}};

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
  for (;;) {
    const Text key = UpperCase(ReadKey());
    if (TextEquals(key, "P")) {
      PrintEnvelope();
      return;
    }
    if (TextEquals(key, "C")) return;
    Beep();
  }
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
