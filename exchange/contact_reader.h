// Any of the address list files TAVKEY brings in: the format is told from the content (a
// vCard, an abook file, or a CSV file whose header names its columns).
#pragma once

#include <cstddef>
#include <string>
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
  std::string charset;   // what the text was read as when not UTF-8 ("WINDOWS-1252"), or ""
  bool guessed = false;  // a CSV file that was not UTF-8 and had no byte-order mark
};

struct ReadSettings {
  // The character set of the file, any name iconv knows; "" reads UTF-8 (or UTF-16 by its
  // byte-order mark), and a CSV file that is not UTF-8 as Windows-1252. A vCard value that
  // names its CHARSET keeps it.
  std::string charset;
};

// Throws InputError for a file that is none of the three or is malformed.
ContactList ReadContacts(std::string_view bytes, const ReadSettings& settings = {});

const char* FormatName(ContactFormat format);  // "vCard", "abook", "CSV"

}  // namespace tavex
