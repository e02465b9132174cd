// Arbitrary bytes through the abook reader (see contact_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "exchange/abook_reader.h"
#include "fuzz/contact_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavex::FuzzContactReader(tavex::ReadAbookContacts, data, size);
}
