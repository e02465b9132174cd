// Any of the address list files TAVKEY brings in: the format is told from the content (a
// vCard, an abook file, or a CSV file whose header names its columns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact.h"
#include "exchange/text_input.h"

namespace tavex {

// Larger files are refused before they are read.
inline constexpr std::size_t kMaxImportBytes = 256u << 20;

enum class ContactFormat { kVCard, kAbook, kCsv };

struct ReadSettings {
  // The character set of the file, any name iconv knows; "" reads UTF-8 (or UTF-16 by its
  // byte-order mark), and a CSV file that is not UTF-8 as Windows-1252. A vCard value that
  // names its CHARSET keeps it.
  std::string charset;
};

// Contacts one at a time, from the first, each handed to `take` until it says false. Readers
// of the same file go through it again from the start each time.
using ContactTake = std::function<bool(const Contact&)>;
using ContactPass = std::function<void(const ContactTake& take)>;

// A file of contacts, looked through once for what must be known before any contact is read:
// its format, its character set, and the faults that stop it as a whole (bytes that are not
// text in its set, a NUL, no format at all). Then read through as often as needed, a block at
// a time, without being held.
class ContactInput {
 public:
  // Throws InputError for a file that is none of the three or is not text. `block` is how
  // much is read at a time (tests make it small, to cut the text everywhere).
  explicit ContactInput(ByteBlocks& source, const ReadSettings& settings = {},
                        std::size_t block = kTextBlock);

  ContactFormat format() const { return format_; }
  // What the text is read as when not UTF-8 ("WINDOWS-1252"), or "".
  const std::string& charset() const { return charset_; }
  bool guessed() const { return guessed_; }  // a CSV file not UTF-8 and without byte-order mark

  // Reads the contacts from the start. Throws InputError for a malformed one, at its line.
  void ForEach(const ContactTake& take) const;
  // How many there are: ForEach's count, reading no more of each than its faults need.
  std::size_t Count() const;

 private:
  // The line of the text's byte at `offset`.
  int LineOfText(std::uint64_t offset) const;

  ByteBlocks& source_;
  std::size_t block_;
  ContactFormat format_ = ContactFormat::kCsv;
  std::string charset_;
  bool guessed_ = false;
  std::uint64_t start_ = 0;    // of the text in the source's bytes, past a byte-order mark
  std::string decode_;         // the set the text is decoded from, "" for UTF-8 as it is
  bool drop_mark_ = false;     // a UTF-8 byte-order mark the decoding makes is dropped
  std::string value_charset_;  // a vCard value's set when it names none
};

struct ContactList {
  ContactFormat format;
  std::vector<Contact> contacts;
  std::string charset;   // what the text was read as when not UTF-8 ("WINDOWS-1252"), or ""
  bool guessed = false;  // a CSV file that was not UTF-8 and had no byte-order mark
};

// The same of bytes in memory, all contacts at once. Throws InputError.
ContactList ReadContacts(std::string_view bytes, const ReadSettings& settings = {});

const char* FormatName(ContactFormat format);  // "vCard", "abook", "CSV"

}  // namespace tavex
