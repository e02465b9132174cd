// Arbitrary bytes through the vCard reader, then through the layout and the code page
// conversion that every imported contact goes through. Malformed input may only end in
// InputError; a laid-out field never holds a line break, which names.dat cannot store, and is
// always UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/charset.h"
#include "exchange/cp437_conversion.h"
#include "exchange/input_error.h"
#include "exchange/postal_layout.h"
#include "exchange/vcard_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tavex::Cp437Converter converter;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    for (const tavex::Contact& contact : tavex::ReadVCardContacts(bytes)) {
      if (contact.line < 1) std::abort();
      for (const std::string& field : tavex::LayOutContact(contact)) {
        if (field.find_first_of("\r\n") != std::string::npos) std::abort();
        if (tavex::FindInvalidUtf8(field) != std::string_view::npos) std::abort();
        converter.Convert(field);
      }
    }
  } catch (const tavex::InputError& e) {
    if (e.line() < 0) std::abort();
  }
  return 0;
}
