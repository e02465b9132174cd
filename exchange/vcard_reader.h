// vCard 2.1, 3.0 and 4.0: folded lines, backslash escapes, quoted-printable and CHARSET of
// 2.1, any number of cards; FN (or N, or ORG) for the name, ADR and LABEL for the address.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact.h"
#include "exchange/text_input.h"

namespace tavex {

// Whether the first line that is not blank opens a card.
bool LooksLikeVCard(std::string_view bytes);

// The cards of a window's text one at a time, a physical line read at a time; what a card
// holds beyond its name and address is passed over. Throws InputError for a card without
// END, text outside cards, a line that is no property, or bytes that are not text in the
// character set a value declares (`charset` when it declares none).
class VCardReader {
 public:
  explicit VCardReader(TextWindow& window, std::string charset = "UTF-8");
  ~VCardReader();
  VCardReader(const VCardReader&) = delete;
  VCardReader& operator=(const VCardReader&) = delete;

  // The next card into `contact` (its strings reused); false after the last.
  bool Next(Contact& contact);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Bytes (no byte-order mark) to contacts, one a card, read whole.
std::vector<Contact> ReadVCardContacts(std::string_view bytes, std::string_view charset);
std::vector<Contact> ReadVCardContacts(std::string_view bytes);  // UTF-8

}  // namespace tavex
