#include "cards/card_layouts.h"

namespace tavex {

namespace {

using C = CardColors;
constexpr auto kName = &NameRecord::name;
constexpr auto kAddress1 = &NameRecord::address1;
constexpr auto kAddress2 = &NameRecord::address2;
constexpr auto kAddress3 = &NameRecord::address3;
constexpr auto kAddress4 = &NameRecord::address4;

}  // namespace

const CardLayout kCardA = {{
    {8, 5, C::kHighlight, "Name:               ", kName},
    {9, 5, C::kNormal, "Address #1:         ", kAddress1},
    {10, 5, C::kNormal, "Address #2:         ", kAddress2},
    {11, 5, C::kNormal, "Address #3:         ", kAddress3},
    {12, 5, C::kNormal, "Address #4:         ", kAddress4},
}};

// The Name row takes the caller's colours, unlike every other card.
const CardLayout kCardB = {{
    {5, 10, C::kInForce, "Name:            ", kName},
    {6, 10, C::kHighlight, "Address #1:      ", kAddress1},
    {7, 10, C::kNormal, "Address #2:      ", kAddress2},
    {8, 10, C::kNormal, "Address #3:      ", kAddress3},
    {9, 10, C::kNormal, "Address #4:      ", kAddress4},
}};

const CardLayout kCardC = {{
    {5, 5, C::kNormal, "Name:              ", kName},
    {6, 5, C::kNormal, "Address #1:        ", kAddress1},
    {7, 5, C::kHighlight, "Address #2:        ", kAddress2},
    {8, 5, C::kNormal, "Address #3:        ", kAddress3},
    {9, 5, C::kNormal, "Address #4:        ", kAddress4},
}};

const CardLayout kCardD = {{
    {5, 5, C::kNormal, "Name:             ", kName},
    {6, 5, C::kNormal, "Address #1:       ", kAddress1},
    {7, 5, C::kNormal, "Address #2:       ", kAddress2},
    {8, 5, C::kHighlight, "Address #3:       ", kAddress3},
    {9, 5, C::kNormal, "Address #4:       ", kAddress4},
}};

// "Address #1" without its colon is how this card has always read.
const CardLayout kCardE = {{
    {5, 10, C::kNormal, "Name:             ", kName},
    {6, 10, C::kNormal, "Address #1        ", kAddress1},
    {7, 10, C::kNormal, "Address #2:       ", kAddress2},
    {8, 10, C::kNormal, "Address #3:       ", kAddress3},
    {9, 10, C::kHighlight, "Address #4:       ", kAddress4},
}};

}  // namespace tavex
