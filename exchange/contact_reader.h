// Any of the address list files TAVKEY brings in: the format is told from the content (a
// vCard, an abook file, or a CSV file whose header names its columns).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "exchange/contact.h"

namespace tavex {

// Larger files are refused before they are read.
inline constexpr std::size_t kMaxImportBytes = 256u << 20;

enum class ContactFormat { kVCard, kAbook, kCsv };

struct ContactList {
  ContactFormat format;
  std::vector<Contact> contacts;
};

// Throws InputError for a file that is none of the three or is malformed.
ContactList ReadContacts(std::string_view bytes);

const char* FormatName(ContactFormat format);  // "vCard", "abook", "CSV"

}  // namespace tavex
