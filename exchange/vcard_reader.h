// vCard 2.1, 3.0 and 4.0: folded lines, backslash escapes, quoted-printable and CHARSET of
// 2.1, any number of cards; FN (or N, or ORG) for the name, ADR and LABEL for the address.
#pragma once

#include <string_view>
#include <vector>

#include "exchange/contact.h"

namespace tavex {

// Whether the first line that is not blank opens a card.
bool LooksLikeVCard(std::string_view bytes);

// Bytes (no byte-order mark) to contacts, one a card. Throws InputError for a card without
// END, text outside cards, a line that is no property, or bytes that are not text in the
// character set a value declares (`charset` when it declares none).
std::vector<Contact> ReadVCardContacts(std::string_view bytes, std::string_view charset);
std::vector<Contact> ReadVCardContacts(std::string_view bytes);  // UTF-8

}  // namespace tavex
