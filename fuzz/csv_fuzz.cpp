// Arbitrary bytes through the CsvReader a block at a time (see contact_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "exchange/csv_reader.h"
#include "fuzz/contact_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavex::FuzzContactReader<tavex::CsvReader>(data, size, true);
}
