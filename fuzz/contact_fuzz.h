// What the fuzz targets of the contact readers share: arbitrary bytes through one reader, then
// through the layout and the code page conversion that every imported contact goes through.
// Malformed input may only end in InputError; a laid-out field never holds a line break,
// which names.dat cannot store, and is always UTF-8. Its conversion holds a control byte only
// where the field held that control itself (for the record's check to refuse): never from a
// glyph or a transliteration, and never a TAB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/text.h"
#include "exchange/charset.h"
#include "exchange/contact.h"
#include "exchange/cp437_conversion.h"
#include "exchange/input_error.h"
#include "exchange/postal_layout.h"

namespace tavex {

inline int FuzzContactReader(std::vector<Contact> (*read)(std::string_view),
                             const std::uint8_t* data, std::size_t size) {
  static const Cp437Converter converter;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    for (const Contact& contact : read(bytes)) {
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
  } catch (const InputError& e) {
    if (e.line() < 0) std::abort();
  }
  return 0;
}

}  // namespace tavex
