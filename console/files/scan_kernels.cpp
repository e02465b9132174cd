#include "console/files/scan_kernels.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <string_view>

// glibc's header is written for C, and clang's C++ does not take its _Bool as GCC's does.
#if defined(TAVEX_HAVE_AVX2) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define TAVEX_CPU_FEATURES_OF_LIBC 1
#else
#define TAVEX_CPU_FEATURES_OF_LIBC 0
#endif

#include "console/files/reading_rule.h"

namespace tavex {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

FieldEnds ScanFieldEndsPlain(const std::uint8_t* p) {
  FieldEnds ends;
  for (int word = 0; word < 2; ++word) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * word + 16 * i));
      // SSE2 has no unsigned "less or equal" for bytes, so a byte is taken as low when the smaller
      // of it and 1Ah is the byte itself. 0Dh stays 0Dh and hits; E9h becomes 1Ah and does not. A
      // signed compare would take bytes from 80h up as negative and report them as low.
      const __m128i low =
          _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(static_cast<char>(kCtrlZ))), chunk);
      const __m128i hit = _mm_or_si128(low, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
      // Widened to 64 bits before the shift, which reaches 48 for the last of the four loads. Byte
      // 5 of the third load (i = 2) lands at bit 37.
      bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
      const std::uint8_t b = p[64 * word + i];
      if (b <= kCtrlZ || b == ',') bits |= std::uint64_t{1} << i;
    }
#endif
    ends.bits[word] = bits;
  }
  return ends;
}

// The CR and LF masks of 64 bytes, and whether one of them is NUL or 1Ah.
struct LineWord {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  // One flag for the whole word is enough, since the line scans only ask whether such a byte
  // occurs and not where.
  bool special = false;
};

LineWord ScanLineWordPlain(const std::uint8_t* p) {
  LineWord word;
#if defined(__SSE2__)
  __m128i special = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto bits = [&](std::uint8_t b) {
      return std::uint64_t{static_cast<std::uint16_t>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(b)))))}
             << (16 * i);
    };
    word.cr |= bits(kCr);
    word.lf |= bits(kLf);
    // Hits are gathered over all four loads so that a single movemask after the loop settles the
    // flag.
    special = _mm_or_si128(special, _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()),
                                                 _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kCtrlZ))));
  }
  word.special = _mm_movemask_epi8(special) != 0;
#else
  for (int i = 0; i < 64; ++i) {
    word.cr |= std::uint64_t{p[i] == kCr} << i;
    word.lf |= std::uint64_t{p[i] == kLf} << i;
    word.special |= p[i] == 0 || p[i] == kCtrlZ;
  }
#endif
  return word;
}

void ScanLineBlocksPlain(const std::uint8_t* p, std::size_t n, LineBlock* out) {
  for (std::size_t k = 0; k < n; ++k) {
    LineBlock& block = out[k];
    // The caller's block may hold anything, and the loop below adds to these two members, so they
    // have to be cleared first.
    block.crs = 0;
    block.special = false;
    for (int w = 0; w < 4; ++w, p += 64) {
      const LineWord word = ScanLineWordPlain(p);
      block.cr[w] = word.cr;
      block.lf[w] = word.lf;
      block.crs += static_cast<std::uint32_t>(__builtin_popcountll(word.cr));
      block.special |= word.special;
    }
  }
}

// What the words of a run add up to, whichever scan made their masks.
struct RunWords {
  std::uint64_t stray = 0;  // LFs not right after a CR
  std::uint64_t carry;      // bit 0: the byte before the word was a CR
  std::uint64_t crs = 0;
  explicit RunWords(bool owes_lf) : carry(owes_lf ? 1 : 0) {}
  // The next word of 64 bytes.
  [[gnu::always_inline]] void Add(std::uint64_t cr, std::uint64_t lf) {
    stray |= LineFeedsNotAfterCr(cr, lf, carry);
    carry = cr >> 63;
    crs += static_cast<std::uint64_t>(__builtin_popcountll(cr));
  }
};

// Ends a run: true when it was plain, and then it counts.
[[gnu::always_inline]] inline bool TakeRun(RunWords& words, bool special, std::uint64_t crs_before,
                                           LineRuns& runs) {
  // A run without a single CR leaves the count where it was and is not plain. The stray mask is
  // never cleared between runs, which works because callers stop at the first run refused here.
  if (special || words.stray != 0 || words.crs == crs_before) return false;
  ++runs.plain;
  // Copied only once the run has passed, because words.crs already includes the CRs of a run that
  // fails.
  runs.crs = words.crs;
  return true;
}

LineRuns ScanLineRunsPlain(const std::uint8_t* p, std::size_t n, bool owes_lf) {
  LineRuns runs;
  RunWords words(owes_lf);
  for (std::size_t run = 0; run < n; ++run) {
    const std::uint64_t crs_before = words.crs;
    bool special = false;
    for (std::size_t at = run * LineRuns::kBytes; at < (run + 1) * LineRuns::kBytes; at += 64) {
      const LineWord word = ScanLineWordPlain(p + at);
      words.Add(word.cr, word.lf);
      special |= word.special;
    }
    if (!TakeRun(words, special, crs_before, runs)) break;
  }
  return runs;
}

// Each bit becomes the parity of the quotes at and before it.
inline std::uint64_t PrefixXorPlain(std::uint64_t x) {
  // Each step doubles the reach of a bit, from 2 positions to 64. Quotes at bits 2 and 5 end as
  // bits 2, 3 and 4: the opening quote is included, the closing one is not.
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The bytes are template arguments, so the fold expression expands to one comparison for each, and
// a byte hits when it equals at least one of them.
template <std::uint8_t... kBytes>
inline std::uint64_t BytesMask(const std::uint8_t* p) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    if (((p[i] == kBytes) || ...)) bits |= std::uint64_t{1} << i;
  }
#endif
  return bits;
}

// A plain record has four separators before its line end.
constexpr std::uint64_t kSeparatorsInRecord = 4;

// The record proof of chunks of 64 bytes, in the terms of the record prefilter: what a chunk
// hands the next, and the bits met so far that the field reader would take as more than
// plain fields split at separators and ended at CR LF.
struct ChunkProof {
  std::uint64_t carry_cr;   // bit 0: the byte before was a CR
  std::uint64_t in_quotes;  // all ones when the byte before was inside quotes
  std::uint64_t field_start, after_close;
  std::uint64_t separators;  // since the last line end
  std::uint64_t bad = 0;

  ChunkProof(const RecordRunProof& proof, bool owes_lf)
      : carry_cr(owes_lf ? 1 : 0),
        in_quotes(proof.in_quotes),
        field_start(proof.field_start),
        after_close(proof.after_close),
        separators(proof.separators) {}
  void Store(RecordRunProof& proof) const {
    proof.in_quotes = in_quotes;
    proof.field_start = field_start;
    proof.after_close = after_close;
    proof.separators = separators;
  }

  // One chunk's bits (`parity`: of the quotes at and before each byte); only the bytes of
  // `valid` count. Returns its separators: the commas outside quotes.
  [[gnu::always_inline]] std::uint64_t Step(std::uint64_t cr, std::uint64_t lf, std::uint64_t comma,
                                            std::uint64_t quote, std::uint64_t parity,
                                            std::uint64_t valid) {
    const std::uint64_t after_cr = (cr << 1) | carry_cr;
    carry_cr = cr >> 63;
    const std::uint64_t inside = parity ^ in_quotes;
    in_quotes = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    const std::uint64_t separated = comma & ~inside;
    const std::uint64_t ends = separated | lf;
    const std::uint64_t starts = (ends << 1) | field_start;
    field_start = ends >> 63;
    const std::uint64_t closing = quote & ~inside;
    const std::uint64_t closed = (closing << 1) | after_close;
    after_close = closing >> 63;
    bad |= ((after_cr ^ lf)                // a CR without its LF, an LF without its CR
            | (cr & inside)                // a line end inside quotes
            | (quote & inside & ~starts)   // a quote opening mid-field
            | (closed & ~(comma | cr))) &  // more after a closing quote
           valid;
    return separated;
  }

  // Every line end after exactly four separators, line by line.
  [[gnu::always_inline]] void CountSeparators(std::uint64_t separated, std::uint64_t lf) {
    std::uint64_t before = 0;  // the chunk's separators before the last line end passed
    for (std::uint64_t m = lf; m != 0; m &= m - 1) {
      const std::uint64_t upto =
          static_cast<std::uint64_t>(__builtin_popcountll(separated & ((m & (~m + 1)) - 1)));
      bad |= separators + upto - before != kSeparatorsInRecord;
      separators = 0;
      before = upto;
    }
    separators += static_cast<std::uint64_t>(__builtin_popcountll(separated)) - before;
    bad |= separators > kSeparatorsInRecord;
  }
};

// What a run proven whole adds to its proof: the line ends in it, which are its CRs but for
// one whose LF is the next run's and for the LF owed to the CR before it, and the bytes up to
// the last of them.
[[gnu::always_inline]] inline void AddProvenRun(const std::uint8_t* p, std::size_t run,
                                                std::uint64_t crs, std::uint64_t owed_before,
                                                std::uint64_t owed_after, RecordRunProof& proof) {
  proof.lines += crs + owed_before - owed_after;
  const std::uint8_t* begin = p + run * LineRuns::kBytes;
  const auto last_lf = std::find(std::make_reverse_iterator(begin + LineRuns::kBytes),
                                 std::make_reverse_iterator(begin), kLf);
  if (last_lf.base() != begin) proof.end = static_cast<std::size_t>(last_lf.base() - p);
}

// A run that holds a special byte, no line end or a fault ends the proof; any other is taken
// whole. Every LF in it follows a CR, so a run taken is plain for the count too.
[[gnu::always_inline]] inline bool TakeProvenRun(bool clean, const std::uint8_t* p, std::size_t run,
                                                 std::uint64_t crs, std::uint64_t owed_before,
                                                 const ChunkProof& chunks, LineRuns& runs,
                                                 RecordRunProof& proof) {
  if (!clean || crs == 0 || chunks.bad != 0) {
    proof.going = false;
    return false;
  }
  ++runs.plain;
  runs.crs += crs;
  AddProvenRun(p, run, crs, owed_before, chunks.carry_cr, proof);
  return true;
}

LineRuns ScanRecordRunsPlain(const std::uint8_t* p, std::size_t n, bool owes_lf,
                             RecordRunProof& proof) {
  LineRuns runs;
  ChunkProof chunks(proof, owes_lf);
  for (std::size_t run = 0; run < n; ++run) {
    const std::uint64_t owed_before = chunks.carry_cr;
    bool special = false;
    std::uint64_t crs = 0;
    for (std::size_t at = run * LineRuns::kBytes; at < (run + 1) * LineRuns::kBytes; at += 64) {
      const LineWord word = ScanLineWordPlain(p + at);
      special |= word.special;
      crs += static_cast<std::uint64_t>(__builtin_popcountll(word.cr));
      const std::uint64_t quote = BytesMask<'"'>(p + at);
      const std::uint64_t separated = chunks.Step(word.cr, word.lf, BytesMask<','>(p + at), quote,
                                                  PrefixXorPlain(quote), ~std::uint64_t{0});
      chunks.CountSeparators(separated, word.lf);
    }
    if (!TakeProvenRun(!special, p, run, crs, owed_before, chunks, runs, proof)) break;
  }
  chunks.Store(proof);
  return runs;
}

#if defined(TAVEX_HAVE_AVX2)
__attribute__((target("avx2"))) inline std::uint64_t Mask64(__m256i low, __m256i high) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// The same by carry-less multiplication by all ones: each bit the XOR of the bits at and
// below it.
__attribute__((target("pclmul"), always_inline)) inline std::uint64_t PrefixXorWide(
    std::uint64_t x) {
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), ones, 0)));
}

__attribute__((target("avx2"))) FieldEnds ScanFieldEndsWide(const std::uint8_t* p) {
  const __m256i z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i comma = _mm256_set1_epi8(',');
  auto ends = [&](const std::uint8_t* at) __attribute__((target("avx2"))) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(chunk, z), chunk),
                                        _mm256_cmpeq_epi8(chunk, comma));
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit))};
  };
  return {{ends(p) | ends(p + 32) << 32, ends(p + 64) | ends(p + 96) << 32}};
}

// The same from the wide scan; `special` has a byte set for each NUL or 1Ah.
struct WideLineWord {
  std::uint64_t cr;
  std::uint64_t lf;
  __m256i special;
};

// Forced inline into loops whose own targets include AVX2; a caller compiled without that target
// could not take it in.
__attribute__((target("avx2"), always_inline)) inline WideLineWord ScanLineWordWide(
    const std::uint8_t* p) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto bits = [&](std::uint8_t b) __attribute__((target("avx2"))) {
    const __m256i byte = _mm256_set1_epi8(static_cast<char>(b));
    return std::uint64_t{
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, byte)))} |
           std::uint64_t{
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, byte)))}
               << 32;
  };
  const __m256i zero = _mm256_setzero_si256();
  const __m256i z_byte = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i special = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(low, z_byte)),
      _mm256_or_si256(_mm256_cmpeq_epi8(high, zero), _mm256_cmpeq_epi8(high, z_byte)));
  return {bits(kCr), bits(kLf), special};
}

// The popcnt target lets the CR count compile to the processor's instruction, which is why
// g_wide_scans asks for popcnt as well as AVX2.
__attribute__((target("avx2,popcnt"))) void ScanLineBlocksWide(const std::uint8_t* p, std::size_t n,
                                                               LineBlock* out) {
  for (std::size_t k = 0; k < n; ++k) {
    LineBlock& block = out[k];
    __m256i special = _mm256_setzero_si256();
    std::uint32_t crs = 0;
    for (int w = 0; w < 4; ++w, p += 64) {
      const WideLineWord word = ScanLineWordWide(p);
      block.cr[w] = word.cr;
      block.lf[w] = word.lf;
      crs += static_cast<std::uint32_t>(__builtin_popcountll(word.cr));
      special = _mm256_or_si256(special, word.special);
    }
    block.crs = crs;
    // testz gives 1 when no bit is set, so its negation means that some byte was NUL or 1Ah.
    block.special = !_mm256_testz_si256(special, special);
  }
}

__attribute__((target("avx2,popcnt"))) LineRuns ScanLineRunsWide(const std::uint8_t* p,
                                                                 std::size_t n, bool owes_lf) {
  LineRuns runs;
  RunWords words(owes_lf);
  for (std::size_t run = 0; run < n; ++run) {
    const std::uint64_t crs_before = words.crs;
    __m256i special = _mm256_setzero_si256();
    for (std::size_t at = run * LineRuns::kBytes; at < (run + 1) * LineRuns::kBytes; at += 64) {
      const WideLineWord word = ScanLineWordWide(p + at);
      words.Add(word.cr, word.lf);
      special = _mm256_or_si256(special, word.special);
    }
    if (!TakeRun(words, !_mm256_testz_si256(special, special), crs_before, runs)) break;
  }
  return runs;
}

// Where the separators of a chunk must hold a line end, for each count of them since the
// last: bit i for the separator i of the chunk.
constexpr std::array<std::uint64_t, kSeparatorsInRecord + 1> kLineEndsAfter = [] {
  std::array<std::uint64_t, kSeparatorsInRecord + 1> ends{};
  for (std::uint64_t before = 0; before <= kSeparatorsInRecord; ++before) {
    for (unsigned i = 0; i < 64; ++i) {
      if ((before + i) % (kSeparatorsInRecord + 1) == kSeparatorsInRecord) {
        ends[before] |= std::uint64_t{1} << i;
      }
    }
  }
  return ends;
}();

// The count of separators since a line end after n more, for up to 4 before and 64 more.
constexpr std::array<std::uint8_t, kSeparatorsInRecord + 65> kSeparatorsAfter = [] {
  std::array<std::uint8_t, kSeparatorsInRecord + 65> after{};
  for (std::size_t i = 0; i < after.size(); ++i) {
    after[i] = static_cast<std::uint8_t>(i % (kSeparatorsInRecord + 1));
  }
  return after;
}();

// The separators and line ends of a chunk taken in order at once: every fifth one a line end.
// `passed` counts them all, from the count since the last line end at the start.
__attribute__((target("bmi2,popcnt"), always_inline)) inline void CountSeparatorsInOrder(
    ChunkProof& chunks, std::uint64_t& passed, std::uint64_t separated, std::uint64_t lf) {
  const std::uint64_t ends = separated | lf;
  const std::uint64_t n = static_cast<std::uint64_t>(__builtin_popcountll(ends));
  chunks.bad |=
      _pext_u64(lf, ends) ^ _bzhi_u64(kLineEndsAfter[chunks.separators], static_cast<unsigned>(n));
  chunks.separators = kSeparatorsAfter[chunks.separators + n];
  passed += n;
}

template <bool kInOrder>
__attribute__((target("avx2,popcnt,pclmul,bmi2"))) LineRuns ScanRecordRunsWide(
    const std::uint8_t* p, std::size_t n, bool owes_lf, RecordRunProof& proof) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i comma = _mm256_set1_epi8(',');
  LineRuns runs;
  ChunkProof chunks(proof, owes_lf);
  std::uint64_t passed = chunks.separators;
  for (std::size_t run = 0; run < n; ++run) {
    const std::uint64_t owed_before = chunks.carry_cr;
    __m256i special = _mm256_setzero_si256();
    std::uint64_t crs = 0;
    for (std::size_t at = run * LineRuns::kBytes; at < (run + 1) * LineRuns::kBytes; at += 64) {
      const WideLineWord word = ScanLineWordWide(p + at);
      special = _mm256_or_si256(special, word.special);
      crs += static_cast<std::uint64_t>(__builtin_popcountll(word.cr));
      const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
      const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 32));
      const std::uint64_t quotes =
          Mask64(_mm256_cmpeq_epi8(lo, quote), _mm256_cmpeq_epi8(hi, quote));
      const std::uint64_t parity = PrefixXorWide(quotes);
      const std::uint64_t separated = chunks.Step(
          word.cr, word.lf, Mask64(_mm256_cmpeq_epi8(lo, comma), _mm256_cmpeq_epi8(hi, comma)),
          quotes, parity, ~std::uint64_t{0});
      if constexpr (kInOrder) {
        CountSeparatorsInOrder(chunks, passed, separated, word.lf);
      } else {
        chunks.CountSeparators(separated, word.lf);
      }
    }
    if (!TakeProvenRun(_mm256_testz_si256(special, special) != 0, p, run, crs, owed_before, chunks,
                       runs, proof))
      break;
  }
  chunks.Store(proof);
  return runs;
}

// The same on 64 bytes at once, whose comparisons give their bit masks themselves. The
// processors with it all take pext at once.
__attribute__((target("avx512f,avx512bw,popcnt,pclmul,bmi2"))) LineRuns ScanRecordRunsWidest(
    const std::uint8_t* p, std::size_t n, bool owes_lf, RecordRunProof& proof) {
  const __m512i cr = _mm512_set1_epi8(0x0D);
  const __m512i lf = _mm512_set1_epi8(0x0A);
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i comma = _mm512_set1_epi8(',');
  const __m512i ctrl_z = _mm512_set1_epi8(0x1A);
  LineRuns runs;
  ChunkProof chunks(proof, owes_lf);
  std::uint64_t passed = chunks.separators;
  for (std::size_t run = 0; run < n; ++run) {
    const std::uint64_t owed_before = chunks.carry_cr;
    const std::uint64_t passed_before = passed;
    std::uint64_t special = 0;
    for (std::size_t at = run * LineRuns::kBytes; at < (run + 1) * LineRuns::kBytes; at += 64) {
      const __m512i bytes = _mm512_loadu_si512(p + at);
      const std::uint64_t crs_here = _mm512_cmpeq_epi8_mask(bytes, cr);
      const std::uint64_t lfs = _mm512_cmpeq_epi8_mask(bytes, lf);
      const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(bytes, quote);
      special |= _mm512_testn_epi8_mask(bytes, bytes) | _mm512_cmpeq_epi8_mask(bytes, ctrl_z);
      const std::uint64_t parity = PrefixXorWide(quotes);
      const std::uint64_t separated = chunks.Step(
          crs_here, lfs, _mm512_cmpeq_epi8_mask(bytes, comma), quotes, parity, ~std::uint64_t{0});
      CountSeparatorsInOrder(chunks, passed, separated, lfs);
    }
    // In a run proven so far every fifth separator or line end is a line end, each after its
    // CR: the CRs are counted from them.
    const std::uint64_t lines =
        passed / (kSeparatorsInRecord + 1) - passed_before / (kSeparatorsInRecord + 1);
    const std::uint64_t crs = lines + chunks.carry_cr - owed_before;
    if (!TakeProvenRun(special == 0, p, run, crs, owed_before, chunks, runs, proof)) break;
  }
  chunks.Store(proof);
  return runs;
}
#endif

// For a letter, setting 20h in both the data and the wanted byte makes the two cases equal: 4Bh
// and 6Bh both become 6Bh. Any other byte must be compared unfolded, or a wanted 40h would also
// match 60h.
inline std::uint64_t FoldedMask(const std::uint8_t* p, std::uint8_t b, bool letter) {
  std::uint64_t bits = 0;
  const std::uint8_t fold = letter ? 0x20 : 0x00;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(b | fold));
  const __m128i or_mask = _mm_set1_epi8(static_cast<char>(fold));
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(chunk, or_mask), want);
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    if ((p[i] | fold) == (b | fold)) bits |= std::uint64_t{1} << i;
  }
#endif
  return bits;
}

void ScanPlain(const std::uint8_t* p, std::size_t n, const TextStart& text, RecordScanCarry& carry,
               RecordChunk* out) {
  std::uint64_t inside = carry.in_quotes ? ~std::uint64_t{0} : 0;
  std::uint64_t first_at_end = carry.first_at_end ? 1 : 0;
  for (std::size_t k = 0; k < n; ++k, p += 64) {
    RecordChunk& c = out[k];
    c.quote = BytesMask<'"'>(p);
    c.inside = PrefixXorPlain(c.quote) ^ inside;
    inside = static_cast<std::uint64_t>(static_cast<std::int64_t>(c.inside) >> 63);
    c.comma = BytesMask<','>(p);
    c.cr = BytesMask<0x0D>(p);
    c.lf = BytesMask<0x0A>(p);
    c.special = BytesMask<0x00, 0x1A>(p);
    const std::uint64_t first = FoldedMask(p, text.first, text.first_letter);
    c.found = text.one_byte
                  ? first
                  : FoldedMask(p, text.second, text.second_letter) & ((first << 1) | first_at_end);
    first_at_end = first >> 63;
  }
  carry.in_quotes = inside != 0;
  carry.first_at_end = first_at_end != 0;
}

#if defined(TAVEX_HAVE_AVX2)
// NUL and 1Ah, which hardly ever come, are tested whole first and only taken apart where
// they stand.
__attribute__((target("avx2,pclmul"))) void ScanWide(const std::uint8_t* p, std::size_t n,
                                                     const TextStart& text, RecordScanCarry& carry,
                                                     RecordChunk* out) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i cr = _mm256_set1_epi8(0x0D);
  const __m256i lf = _mm256_set1_epi8(0x0A);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ctrl_z = _mm256_set1_epi8(0x1A);
  const char fold1 = text.first_letter ? 0x20 : 0x00;
  const char fold2 = text.second_letter ? 0x20 : 0x00;
  const __m256i fold_first = _mm256_set1_epi8(fold1);
  const __m256i fold_second = _mm256_set1_epi8(fold2);
  const __m256i first = _mm256_set1_epi8(static_cast<char>(text.first | fold1));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(text.second | fold2));
  std::uint64_t inside = carry.in_quotes ? ~std::uint64_t{0} : 0;
  std::uint64_t first_at_end = carry.first_at_end ? 1 : 0;
  for (std::size_t k = 0; k < n; ++k, p += 64) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    RecordChunk& c = out[k];
    c.quote = Mask64(_mm256_cmpeq_epi8(lo, quote), _mm256_cmpeq_epi8(hi, quote));
    c.inside = PrefixXorWide(c.quote) ^ inside;
    inside = static_cast<std::uint64_t>(static_cast<std::int64_t>(c.inside) >> 63);
    c.comma = Mask64(_mm256_cmpeq_epi8(lo, comma), _mm256_cmpeq_epi8(hi, comma));
    c.cr = Mask64(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(hi, cr));
    c.lf = Mask64(_mm256_cmpeq_epi8(lo, lf), _mm256_cmpeq_epi8(hi, lf));
    const __m256i special_lo =
        _mm256_or_si256(_mm256_cmpeq_epi8(lo, zero), _mm256_cmpeq_epi8(lo, ctrl_z));
    const __m256i special_hi =
        _mm256_or_si256(_mm256_cmpeq_epi8(hi, zero), _mm256_cmpeq_epi8(hi, ctrl_z));
    c.special = _mm256_testz_si256(_mm256_or_si256(special_lo, special_hi), _mm256_set1_epi8(-1))
                    ? 0
                    : Mask64(special_lo, special_hi);
    const std::uint64_t first_bits =
        Mask64(_mm256_cmpeq_epi8(_mm256_or_si256(lo, fold_first), first),
               _mm256_cmpeq_epi8(_mm256_or_si256(hi, fold_first), first));
    c.found = text.one_byte ? first_bits
                            : Mask64(_mm256_cmpeq_epi8(_mm256_or_si256(lo, fold_second), second),
                                     _mm256_cmpeq_epi8(_mm256_or_si256(hi, fold_second), second)) &
                                  ((first_bits << 1) | first_at_end);
    first_at_end = first_bits >> 63;
  }
  carry.in_quotes = inside != 0;
  carry.first_at_end = first_at_end != 0;
}
#endif

}  // namespace

#if TAVEX_CPU_FEATURES_OF_LIBC
// glibc's dynamic loader has asked the processor already; its answer costs nothing, where
// asking again (cpuid, which a virtual machine traps) costs a noticeable part of start-up.
const bool g_wide_scans = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT) &&
                          std::getenv("TAVEX_PLAIN_SCAN") == nullptr;
const bool g_wide_record_scan = g_wide_scans && CPU_FEATURE_ACTIVE(PCLMULQDQ);
#elif defined(TAVEX_HAVE_AVX2)
const bool g_wide_scans = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
         std::getenv("TAVEX_PLAIN_SCAN") == nullptr;
}();
const bool g_wide_record_scan = [] {
  __builtin_cpu_init();
  return g_wide_scans && __builtin_cpu_supports("pclmul") != 0;
}();
#else
const bool g_wide_scans = false;
const bool g_wide_record_scan = false;
#endif

namespace {

// How the runs of the line count prove their records.
enum class RecordRuns { kPlain, kByLine, kInOrder, kInOrderWidest };

#if defined(TAVEX_HAVE_AVX2)
// TAVEX_RECORD_RUNS=avx2 or =by-line chooses a narrower one, so that tests reach each on a
// processor that has the widest.
RecordRuns Narrowed(RecordRuns widest) {
  const char* choice = std::getenv("TAVEX_RECORD_RUNS");
  if (choice == nullptr || widest == RecordRuns::kPlain) return widest;
  const std::string_view chosen(choice);
  if (chosen == "by-line") return RecordRuns::kByLine;
  if (chosen == "avx2" && widest == RecordRuns::kInOrderWidest) return RecordRuns::kInOrder;
  return widest;
}

// AMD's processors before Zen 3, which alone among them have SSE4A without VPCLMULQDQ, take
// pext a bit at a time: there the separators are counted line by line.
#if TAVEX_CPU_FEATURES_OF_LIBC
const RecordRuns g_record_runs = Narrowed(
    !g_wide_record_scan || !CPU_FEATURE_ACTIVE(BMI2)               ? RecordRuns::kPlain
    : CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW)  ? RecordRuns::kInOrderWidest
    : CPU_FEATURE_ACTIVE(SSE4A) && !CPU_FEATURE_ACTIVE(VPCLMULQDQ) ? RecordRuns::kByLine
                                                                   : RecordRuns::kInOrder);
#else
const RecordRuns g_record_runs = Narrowed([] {
  __builtin_cpu_init();
  if (!g_wide_record_scan || __builtin_cpu_supports("bmi2") == 0) return RecordRuns::kPlain;
  if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0) {
    return RecordRuns::kInOrderWidest;
  }
  return __builtin_cpu_supports("sse4a") != 0 && __builtin_cpu_supports("vpclmulqdq") == 0
             ? RecordRuns::kByLine
             : RecordRuns::kInOrder;
}());
#endif
#endif

}  // namespace

FieldEnds ScanFieldEnds(const std::uint8_t* p) {
#if defined(TAVEX_HAVE_AVX2)
  if (g_wide_scans) return ScanFieldEndsWide(p);
#endif
  return ScanFieldEndsPlain(p);
}

void ScanLineBlocks(const std::uint8_t* p, std::size_t n, LineBlock* out) {
#if defined(TAVEX_HAVE_AVX2)
  if (g_wide_scans) return ScanLineBlocksWide(p, n, out);
#endif
  ScanLineBlocksPlain(p, n, out);
}

LineRuns ScanLineRuns(const std::uint8_t* p, std::size_t n, bool owes_lf) {
#if defined(TAVEX_HAVE_AVX2)
  if (g_wide_scans) return ScanLineRunsWide(p, n, owes_lf);
#endif
  return ScanLineRunsPlain(p, n, owes_lf);
}

LineRuns ScanLineRuns(const std::uint8_t* p, std::size_t n, bool owes_lf, RecordRunProof& proof) {
  proof.lines = 0;
  proof.end = 0;
  if (!proof.going) return ScanLineRuns(p, n, owes_lf);
#if defined(TAVEX_HAVE_AVX2)
  if (g_record_runs == RecordRuns::kInOrderWidest) {
    return ScanRecordRunsWidest(p, n, owes_lf, proof);
  }
  if (g_record_runs == RecordRuns::kInOrder) return ScanRecordRunsWide<true>(p, n, owes_lf, proof);
  if (g_record_runs == RecordRuns::kByLine) return ScanRecordRunsWide<false>(p, n, owes_lf, proof);
#endif
  return ScanRecordRunsPlain(p, n, owes_lf, proof);
}

void ProveRecordTail(const std::uint8_t* p, std::size_t n, bool owes_lf, RecordRunProof& proof) {
  proof.lines = 0;
  proof.end = 0;
  if (!proof.going) return;
  proof.going = false;
  ChunkProof chunks(proof, owes_lf);
  std::uint64_t special = 0, lines = 0;
  std::size_t end = 0;
  for (std::size_t at = 0; at < n; at += 64) {
    const std::uint64_t valid =
        n - at >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n - at)) - 1;
    const std::uint64_t cr = BytesMask<kCr>(p + at) & valid;
    const std::uint64_t lf = BytesMask<kLf>(p + at) & valid;
    const std::uint64_t quote = BytesMask<'"'>(p + at) & valid;
    special |= BytesMask<0x00, kCtrlZ>(p + at) & valid;
    const std::uint64_t separated =
        chunks.Step(cr, lf, BytesMask<','>(p + at) & valid, quote, PrefixXorPlain(quote), valid);
    chunks.CountSeparators(separated, lf);
    lines += static_cast<std::uint64_t>(__builtin_popcountll(lf));
    if (lf != 0) end = at + 64 - static_cast<std::size_t>(__builtin_clzll(lf));
  }
  if (chunks.bad != 0 || special != 0) return;
  proof.lines = lines;
  proof.end = end;
}

bool WideRecordScan() {
  return g_wide_record_scan;
}

void ScanRecordChunks(const std::uint8_t* p, std::size_t n, const TextStart& text,
                      RecordScanCarry& carry, RecordChunk* out) {
#if defined(TAVEX_HAVE_AVX2)
  // Needs its own flag because ScanWide also uses carry-less multiplication, which g_wide_scans
  // does not check for.
  if (g_wide_record_scan) {
    ScanWide(p, n, text, carry, out);
    return;
  }
#endif
  ScanPlain(p, n, text, carry, out);
}

}  // namespace tavex
