#include "exchange/contact_reader.h"

#include <string>

#include "exchange/abook_reader.h"
#include "exchange/charset.h"
#include "exchange/csv_reader.h"
#include "exchange/input_error.h"
#include "exchange/vcard_reader.h"

namespace tavex {

ContactList ReadContacts(std::string_view bytes) {
  if (bytes.size() > kMaxImportBytes) {
    throw InputError(0, "a file larger than " + std::to_string(kMaxImportBytes >> 20) + " MiB");
  }
  // Only UTF-16 needs a converted copy; otherwise the bytes are read where they are.
  std::string converted;
  const std::string_view text = DecodeByteOrderMark(bytes, converted);
  if (text.find('\0') != std::string_view::npos) {
    throw InputError(LineOfOffset(text, text.find('\0')), "a NUL byte: not a text file");
  }
  if (LooksLikeVCard(text)) return {ContactFormat::kVCard, ReadVCardContacts(text)};
  if (LooksLikeAbook(text)) return {ContactFormat::kAbook, ReadAbookContacts(text)};
  if (HasContactHeader(text)) return {ContactFormat::kCsv, ReadCsvContacts(text)};
  throw InputError(1,
                   "neither a vCard, an abook file nor a CSV file whose first row names its "
                   "columns (Name, First Name, Last Name, Street, City, ...)");
}

const char* FormatName(ContactFormat format) {
  switch (format) {
    case ContactFormat::kVCard:
      return "vCard";
    case ContactFormat::kAbook:
      return "abook";
    case ContactFormat::kCsv:
      return "CSV";
  }
  return "";
}

}  // namespace tavex
