// Arbitrary bytes through the vCard reader (see contact_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "contact_fuzz.h"
#include "exchange/vcard_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavex::FuzzContactReader(tavex::ReadVCardContacts, data, size);
}
