// A server's vCard with only the parts TAVEX owns rewritten from a names record: the name (FN,
// and N when the card has one), the chosen postal address (ADR) and its label. Every other
// line of the card stays byte for byte. And a new card for a record added in TAVEX.
#pragma once

#include <string>
#include <string_view>

#include "names/record.h"

namespace tavex {

// `card` is one vCard as the server holds it; `was` the record it read as, `now` the record
// it must read as (both code page 437). Fields equal in both are left alone in the card.
std::string RewriteCard(std::string_view card, const NameRecord& was, const NameRecord& now);

// A vCard 3.0 of the record, with the UID given.
std::string NewCard(const NameRecord& record, const std::string& uid);

// The lines of an address as ADR's parts (PO box, extended, street, city, region, postcode,
// country), for programs that file addresses by part: street, then extended, then
// "city, region postcode", then country, by the number of lines (of three, the last is the
// country when it has neither a digit nor a comma).
std::string AddressParts(const NameRecord& record);

}  // namespace tavex
