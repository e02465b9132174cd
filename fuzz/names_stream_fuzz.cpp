// Arbitrary bytes as a names.dat through TAVKEY's streaming reader, in blocks of the size the
// first byte gives: every line, its fields and the file's facts must be what the parser of the
// whole file gives for the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "names/names_parser.h"
#include "names/names_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = 1 + data[0] % 17;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const tavex::NamesFile whole = tavex::ParseNames(bytes);
  std::size_t at = 0;
  tavex::NamesStream stream(
      [&](std::uint8_t* into, std::size_t n) {
        const std::size_t take = std::min({n, block, bytes.size() - at});
        std::memcpy(into, bytes.data() + at, take);
        at += take;
        return take;
      },
      block);
  tavex::StreamLine line;
  std::size_t n = 0;
  for (; stream.Next(line); ++n) {
    if (n >= whole.lines.size()) std::abort();
    const tavex::NamesLine& expected = whole.lines[n];
    if (line.begin != expected.begin || line.end != expected.end ||
        line.LineText() != whole.LineText(expected) || line.Fields() != expected.fields ||
        line.field_count != static_cast<int>(expected.fields.size())) {
      std::abort();
    }
  }
  if (n != whole.lines.size() || stream.DataEnd() != whole.data_end ||
      stream.BareLineFeeds() != whole.HasBareLineFeeds() ||
      stream.LastLineOpen() != whole.LastLineOpen()) {
    std::abort();
  }
  return 0;
}
