// Arbitrary bytes through the vCard reader (see contact_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "exchange/vcard_reader.h"
#include "fuzz/contact_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavex::FuzzContactReader(tavex::ReadVCardContacts, data, size);
}
