// The vector scan under the record prefilter: for each 64-byte chunk, the bit masks of the
// bytes that decide how a names line is read (quotes, commas, line ends, NUL and 1Ah),
// where quoted spans lie, and where the first bytes of a search text stand. Only classifies
// bytes; what they prove is the prefilter's business (console/files/record_prefilter.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavex {

// Bit i of each mask stands for byte i of the chunk.
struct RecordChunk {
  std::uint64_t quote;    // "
  std::uint64_t inside;   // at or after an opening quote and before its closing one
  std::uint64_t comma;    // ,
  std::uint64_t cr;       // 0Dh
  std::uint64_t lf;       // 0Ah
  std::uint64_t special;  // 00h or 1Ah
  std::uint64_t first;    // the text's first byte, a-z folded
  std::uint64_t second;   // its second byte, a-z folded (the first again for a one-byte text)
};

// The first two bytes of a search text as the scan compares them: a letter matches either
// case, any other byte itself.
struct TextStart {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  bool first_letter = false;
  bool second_letter = false;
};

// Fills out[0, n) for the chunks at p, p + 64, ... (all of them loadable). in_quotes says
// whether p lies inside quotes, and is left saying whether the byte after the last chunk does.
void ScanRecordChunks(const std::uint8_t* p, std::size_t n, const TextStart& text, bool& in_quotes,
                      RecordChunk* out);

// True when the scans use AVX2 and carry-less multiplication: the processor has them and
// TAVEX_PLAIN_SCAN is not set in the environment (so that tests can check the plain scan).
bool WideRecordScan();

}  // namespace tavex
