// How a contact becomes the five fields of a names record: the name, then the address as it
// goes on an envelope (street; extended address or PO box; "city, region postcode"; country),
// with empty lines closed up. An address given as lines is kept line for line.
#pragma once

#include <array>
#include <string>

#include "exchange/contact.h"

namespace tavex {

using ContactFields = std::array<std::string, 5>;  // UTF-8, in file order

ContactFields LayOutContact(const Contact& contact);

// "city, region postcode", leaving out what is empty.
std::string CityLine(const PostalAddress& address);

}  // namespace tavex
