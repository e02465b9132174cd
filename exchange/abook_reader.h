// abook's address book file: INI-like sections, [format] and then one numbered section a
// contact, with name=, address=, address2=, city=, state=, zip= and country=.
#pragma once

#include <string_view>
#include <vector>

#include "exchange/contact.h"

namespace tavex {

// Whether the first line that is neither blank nor a # comment opens [format] or a numbered
// section.
bool LooksLikeAbook(std::string_view text);

// UTF-8 text to contacts, one a numbered section. Throws InputError for a line that is
// neither a section, a key=value, a comment nor blank, and for bytes that are not UTF-8.
std::vector<Contact> ReadAbookContacts(std::string_view text);

}  // namespace tavex
