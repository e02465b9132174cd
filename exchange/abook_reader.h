// abook's address book file: INI-like sections, [format] and then one numbered section a
// contact, with name=, address=, address2=, city=, state=, zip= and country=.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "exchange/contact.h"
#include "exchange/text_input.h"

namespace tavex {

// Whether the first line that is neither blank nor a # comment opens [format] or a numbered
// section.
bool LooksLikeAbook(std::string_view text);

// The numbered sections of a window's UTF-8 text (checked beforehand) as contacts, one at a
// time, a line read at a time. Throws InputError for a line that is neither a section, a
// key=value, a comment nor blank.
class AbookReader {
 public:
  explicit AbookReader(TextWindow& window) : lines_(window) {}

  // The next contact into `contact`; false after the last.
  bool Next(Contact& contact);

 private:
  LineReader lines_;
  bool in_contact_ = false;
  bool in_section_ = false;
  int next_line_ = 0;  // of the section read past that opens the next contact, or 0
};

// The same of text read whole, checked to be UTF-8 first.
std::vector<Contact> ReadAbookContacts(std::string_view text);

}  // namespace tavex
