// Arbitrary names files through a search with the record prefilter and without it: both must
// find the same records, leave the same last record and end with the same error at the same
// record. The first byte chooses the searched field and the text, the rest is the file, read
// in one large block and in blocks of seven bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/testing/record_search.h"

namespace {

const char* const kTexts[] = {"SMITH", "A", "\"", ",", "Q", "ST", "\x82", " S"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int field = data[0] % 5;
  const tavex::Text text = kTexts[(data[0] / 5) % std::size(kTexts)];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::int64_t lines = tavex::testing::CountRecords(bytes);
  for (const std::int64_t records : {lines, lines + 1}) {
    for (const std::size_t block : {std::size_t{64 * 1024}, std::size_t{7}}) {
      const auto plain = tavex::testing::SearchRecords(bytes, records, field, text, block, false);
      const auto fast = tavex::testing::SearchRecords(bytes, records, field, text, block, true);
      if (!(plain == fast)) std::abort();
    }
  }
  return 0;
}
