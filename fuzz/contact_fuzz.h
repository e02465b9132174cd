// What the fuzz targets of the contact readers share: arbitrary bytes through one reader, read
// a block at a time (the first byte says how large a block), then through the layout and the
// code page conversion that every imported contact goes through. Malformed input may only end
// in InputError, the same fault at the same line as a reading in one block, after the same
// contacts; a laid-out field never holds a line break, which names.dat cannot store, and is
// always UTF-8. Its conversion holds a control byte only where the field held that control
// itself (for the record's check to refuse): never from a glyph or a transliteration, and
// never a TAB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/text.h"
#include "exchange/charset.h"
#include "exchange/contact.h"
#include "exchange/cp437_conversion.h"
#include "exchange/input_error.h"
#include "exchange/postal_layout.h"
#include "exchange/text_input.h"

namespace tavex {

// The contacts of a Reader (VCardReader, CsvReader, AbookReader) over the text in blocks of
// `block`, and the fault that ended the reading, if one did.
template <typename Reader>
std::vector<Contact> FuzzRead(std::string_view text, std::size_t block,
                              std::optional<std::pair<int, std::string>>& fault) {
  std::vector<Contact> contacts;
  try {
    BytesInMemory source(text);
    TextWindow window(source, 0, "", false, block);
    Reader reader(window);
    Contact contact;
    while (reader.Next(contact)) contacts.push_back(contact);
  } catch (const InputError& e) {
    fault.emplace(e.line(), e.what());
  }
  return contacts;
}

// `utf8_first`: the reader takes text checked to be UTF-8 (CSV, abook).
template <typename Reader>
int FuzzContactReader(const std::uint8_t* data, std::size_t size, bool utf8_first) {
  static const Cp437Converter converter;
  if (size == 0) return 0;
  const std::size_t block = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (utf8_first && FindInvalidUtf8(text) != std::string_view::npos) return 0;
  std::optional<std::pair<int, std::string>> fault, whole_fault;
  const std::vector<Contact> contacts = FuzzRead<Reader>(text, block, fault);
  const std::vector<Contact> whole = FuzzRead<Reader>(text, text.size() + 1, whole_fault);
  if (fault != whole_fault || contacts.size() != whole.size()) std::abort();
  if (fault && fault->first < 0) std::abort();
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    const Contact& contact = contacts[i];
    if (EveryPartOf(contact) != EveryPartOf(whole[i])) std::abort();
    if (contact.line < 1) std::abort();
    for (const std::string& field : LayOutContact(contact)) {
      if (field.find_first_of("\r\n") != std::string::npos) std::abort();
      if (FindInvalidUtf8(field) != std::string_view::npos) std::abort();
      const Cp437Text t = converter.Convert(field);
      for (const char c : t.bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (IsControlByte(b) && (b == '\t' || field.find(c) == std::string::npos)) std::abort();
      }
    }
  }
  return 0;
}

}  // namespace tavex
