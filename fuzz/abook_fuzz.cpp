// Arbitrary bytes through the AbookReader a block at a time (see contact_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "exchange/abook_reader.h"
#include "fuzz/contact_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavex::FuzzContactReader<tavex::AbookReader>(data, size, true);
}
