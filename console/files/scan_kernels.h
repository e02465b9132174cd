// The vector scans under the data-file reader: finding the next byte of a set, marking where
// text fields may end, and the bit masks of line ends in 64-byte chunks. They only classify
// bytes; what the bytes mean is the reading rule's business (console/files/reading_rule.h).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVEX_HAVE_AVX2 1
#endif

namespace tavex {

// Room behind a buffer's data that the scans may load (and never take) so that they can work
// on whole chunks; a buffer without it is scanned in whole chunks up to its end and byte by
// byte after that.
inline constexpr std::size_t kScanSlack = 128;

// True when the wide (AVX2) scans are in use: the processor has them and TAVEX_PLAIN_SCAN is not
// set in the environment (so that tests can check the plain ones on any processor).
extern const bool g_wide_scans;
inline bool WideScans() {
  return g_wide_scans;
}

// A set of bytes to stop at. Each chunk is compared with every byte of the set at once.
template <std::uint8_t... kBytes>
struct StopSet {
  static constexpr bool Has(int b) { return ((b == kBytes) || ...); }
#if defined(__SSE2__)
  static unsigned Mask(const std::uint8_t* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
#endif
#if defined(TAVEX_HAVE_AVX2)
  __attribute__((target("avx2"))) static std::uint64_t Mask64(const std::uint8_t* at) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    __m256i hit_low = _mm256_setzero_si256();
    __m256i hit_high = _mm256_setzero_si256();
    ((hit_low = _mm256_or_si256(
          hit_low, _mm256_cmpeq_epi8(low, _mm256_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    ((hit_high = _mm256_or_si256(
          hit_high, _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit_low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit_high))} << 32;
  }
#endif
};

// The first byte of the set in [p, end), or end. Chunks are loaded whole while they end by
// `loadable` (end plus the buffer's slack); the rest goes byte by byte.
template <class Stops>
inline const std::uint8_t* FindStop(const std::uint8_t* p, const std::uint8_t* end,
                                    const std::uint8_t* loadable) {
#if defined(__SSE2__)
  // Usually the slack covers the last chunk, and the loop needs no second bound.
  const std::uint8_t* chunks_end = loadable - end >= 31 ? end
                                   : loadable - p >= 32 ? loadable - 31
                                                        : p;
  for (; p < chunks_end; p += 32) {
    const unsigned mask = Stops::Mask(p) | (Stops::Mask(p + 16) << 16);
    if (mask != 0) {
      const std::uint8_t* at = p + __builtin_ctz(mask);
      return at < end ? at : end;
    }
  }
  if (p >= end) return end;  // the last chunk reached past it
#endif
  while (p < end && !Stops::Has(*p)) ++p;
  return p;
}

#if defined(TAVEX_HAVE_AVX2)
template <class Stops>
__attribute__((target("avx2"))) const std::uint8_t* FindStopWide(const std::uint8_t* p,
                                                                 const std::uint8_t* end,
                                                                 const std::uint8_t* loadable) {
  const std::uint8_t* chunks_end = loadable - end >= 63 ? end
                                   : loadable - p >= 64 ? loadable - 63
                                                        : p;
  for (; p < chunks_end; p += 64) {
    if (const std::uint64_t mask = Stops::Mask64(p); mask != 0) {
      const std::uint8_t* at = p + __builtin_ctzll(mask);
      return at < end ? at : end;
    }
  }
  return FindStop<Stops>(p, end, loadable);
}
#endif

// The same for runs that are usually long (whole lines): wider chunks where the processor has
// them, at the price of a call.
template <class Stops>
inline const std::uint8_t* FindLongStop(const std::uint8_t* p, const std::uint8_t* end,
                                        const std::uint8_t* loadable) {
#if defined(TAVEX_HAVE_AVX2)
  if (WideScans()) return FindStopWide<Stops>(p, end, loadable);
#endif
  return FindStop<Stops>(p, end, loadable);
}

// Where in the 128 bytes from a start a text field may end: a comma or any byte up to 1Ah,
// one bit a byte (bit i of word i / 64 for byte start + i).
struct FieldEnds {
  std::uint64_t bits[2];
};

// Needs 128 loadable bytes at p.
FieldEnds ScanFieldEnds(const std::uint8_t* p);

// A block of 256 bytes for the line count: the bit masks of its CRs and LFs (word k for bytes
// 64k to 64k + 63), how many CRs it has, and whether it holds a NUL or a 1Ah.
struct LineBlock {
  static constexpr std::size_t kBytes = 256;
  std::uint64_t cr[4];
  std::uint64_t lf[4];
  std::uint32_t crs;
  bool special;
};

// Fills out[0, n) with the blocks at p, p + 256, ... (all of them loadable).
void ScanLineBlocks(const std::uint8_t* p, std::size_t n, LineBlock* out);

// Runs of 4 KiB for the line count, where a file with CR LF line ends spends nearly all its
// time. A run is plain when it holds no NUL or 1Ah, holds a CR, and every LF in it comes right
// after a CR: then each of its CRs ends a line and each LF is the one owed to a CR, and no
// line through it reaches twice its size.
struct LineRuns {
  static constexpr std::size_t kBytes = 4096;
  std::size_t plain = 0;  // how many runs from the start are plain
  std::uint64_t crs = 0;  // the CRs in those
};

// Over the n runs at p (all loadable), up to the first that is not plain. `owes_lf`: the
// byte before p was a CR that ended a line, so that an LF first belongs to it.
LineRuns ScanLineRuns(const std::uint8_t* p, std::size_t n, bool owes_lf);

// Beside the line count, the proof that the lines of its runs are plain records: each read by
// the field reader as five text fields up to its CR LF, by the rules the record prefilter
// proves (console/files/record_prefilter.h), from a line start with nothing of the reading
// rule left over. What one chunk hands the next is kept here from call to call; the proof
// stops for good at the first run it cannot prove, which the count then takes as before, so
// that a proof is always of the lines from its start.
struct RecordRunProof {
  bool going = true;
  std::uint64_t in_quotes = 0;    // all ones when the bytes so far end inside quotes
  std::uint64_t field_start = 1;  // bit 0: a field starts at the next byte
  std::uint64_t after_close = 0;  // bit 0: the last byte was a closing quote
  std::uint64_t separators = 0;   // the field separators since the last line end
  // What the last call proved: the line ends it passed, and the bytes from where it began up
  // to the last of them (0 when none).
  std::uint64_t lines = 0;
  std::size_t end = 0;
};

// ScanLineRuns that also proves the runs' lines while `proof` goes, and then takes only the
// runs it proves: it ends before the first it cannot, which the count takes as before.
LineRuns ScanLineRuns(const std::uint8_t* p, std::size_t n, bool owes_lf, RecordRunProof& proof);

// Proves the last n bytes of a stretch (fewer than a run; 63 more loadable), where the proof
// then ends.
void ProveRecordTail(const std::uint8_t* p, std::size_t n, bool owes_lf, RecordRunProof& proof);

// For the record prefilter (console/files/record_prefilter.h): the bytes of a 64-byte chunk
// that decide how a names line is read, where its quoted spans lie (by prefix XOR of the
// quotes) and where the first bytes of a search text stand. Bit i stands for byte i.
struct RecordChunk {
  std::uint64_t quote;    // "
  std::uint64_t inside;   // at or after an opening quote and before its closing one
  std::uint64_t comma;    // ,
  std::uint64_t cr;       // 0Dh
  std::uint64_t lf;       // 0Ah
  std::uint64_t special;  // 00h or 1Ah
  std::uint64_t found;    // the text's second byte right after its first (a-z folded), or
                          // the first byte alone for a one-byte text
};

// The first two bytes of a search text as the scan compares them: a letter matches either
// case, any other byte itself.
struct TextStart {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  bool first_letter = false;
  bool second_letter = false;
  bool one_byte = false;
};

// What one chunk hands the next: whether its end lies inside quotes, and whether its last
// byte is the text's first.
struct RecordScanCarry {
  bool in_quotes = false;
  bool first_at_end = false;
};

// Fills out[0, n) for the chunks at p, p + 64, ... (all of them loadable), from what the
// chunk before p handed on; leaves what the last chunk hands on.
void ScanRecordChunks(const std::uint8_t* p, std::size_t n, const TextStart& text,
                      RecordScanCarry& carry, RecordChunk* out);

// True when ScanRecordChunks runs wide: the wide scans are in use and the processor has
// carry-less multiplication.
bool WideRecordScan();

}  // namespace tavex
