#include "exchange/contact_reader.h"

#include <string>

#include "exchange/abook_reader.h"
#include "exchange/charset.h"
#include "exchange/csv_reader.h"
#include "exchange/input_error.h"
#include "exchange/vcard_reader.h"

namespace tavex {

ContactList ReadContacts(std::string_view bytes, const ReadSettings& settings) {
  if (bytes.size() > kMaxImportBytes) {
    throw InputError(0, "a file larger than " + std::to_string(kMaxImportBytes >> 20) + " MiB");
  }
  std::string converted, utf16;
  std::string_view text;
  if (!settings.charset.empty()) {
    // A vCard's values are converted one by one, after their transfer encoding is undone.
    if (LooksLikeVCard(bytes) && bytes.find('\0') == std::string_view::npos) {
      ContactList list{ContactFormat::kVCard, ReadVCardContacts(bytes, settings.charset), "",
                       false};
      list.charset = settings.charset;
      return list;
    }
    converted = ConvertToUtf8(bytes, settings.charset, 0);
    text = DecodeByteOrderMark(converted, utf16);
  } else {
    // Only UTF-16 needs a converted copy; otherwise the bytes are read where they are.
    text = DecodeByteOrderMark(bytes, converted);
  }
  if (text.find('\0') != std::string_view::npos) {
    throw InputError(LineOfOffset(text, text.find('\0')), "a NUL byte: not a text file");
  }
  if (LooksLikeVCard(text)) return {ContactFormat::kVCard, ReadVCardContacts(text), "", false};
  if (LooksLikeAbook(text)) {
    return {ContactFormat::kAbook, ReadAbookContacts(text), settings.charset, false};
  }
  if (HasContactHeader(text)) {
    // Outlook's and Excel's CSV is Windows-1252 unless asked for otherwise.
    if (settings.charset.empty() && text.size() == bytes.size() &&
        FindInvalidUtf8(text) != std::string_view::npos) {
      converted = ConvertToUtf8(text, "WINDOWS-1252", 0);
      ContactList list{ContactFormat::kCsv, ReadCsvContacts(converted), "", false};
      list.charset = "WINDOWS-1252";
      list.guessed = true;
      return list;
    }
    ContactList list{ContactFormat::kCsv, ReadCsvContacts(text), "", false};
    list.charset = settings.charset;
    return list;
  }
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
