#include "console/files/scan_kernels.h"

#include <cstdlib>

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
      const __m128i low =
          _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(static_cast<char>(kCtrlZ))), chunk);
      const __m128i hit = _mm_or_si128(low, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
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

void ScanLineBlocksPlain(const std::uint8_t* p, std::size_t n, LineBlock* out) {
  for (std::size_t k = 0; k < n; ++k) {
    LineBlock& block = out[k];
    block.crs = 0;
    block.special = false;
    for (int w = 0; w < 4; ++w, p += 64) {
#if defined(__SSE2__)
      const __m128i cr_byte = _mm_set1_epi8(static_cast<char>(kCr));
      const __m128i lf_byte = _mm_set1_epi8(static_cast<char>(kLf));
      const __m128i z_byte = _mm_set1_epi8(static_cast<char>(kCtrlZ));
      const __m128i zero = _mm_setzero_si128();
      std::uint64_t cr = 0, lf = 0;
      __m128i special = zero, crs = zero;
      for (int i = 0; i < 4; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i is_cr = _mm_cmpeq_epi8(chunk, cr_byte);
        crs = _mm_sub_epi8(crs, is_cr);
        cr |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_cr))} << (16 * i);
        lf |= std::uint64_t{static_cast<std::uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf_byte)))}
              << (16 * i);
        special = _mm_or_si128(
            special, _mm_or_si128(_mm_cmpeq_epi8(chunk, zero), _mm_cmpeq_epi8(chunk, z_byte)));
      }
      const __m128i sums = _mm_sad_epu8(crs, zero);
      block.cr[w] = cr;
      block.lf[w] = lf;
      block.crs += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) +
                                              _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
      block.special |= _mm_movemask_epi8(special) != 0;
#else
      block.cr[w] = block.lf[w] = 0;
      for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (p[i] == kCr) {
          block.cr[w] |= bit;
          ++block.crs;
        }
        if (p[i] == kLf) block.lf[w] |= bit;
        if (p[i] == 0 || p[i] == kCtrlZ) block.special = true;
      }
#endif
    }
  }
}

#if defined(TAVEX_HAVE_AVX2)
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

__attribute__((target("avx2,popcnt"))) void ScanLineBlocksWide(const std::uint8_t* p, std::size_t n,
                                                               LineBlock* out) {
  const __m256i cr_byte = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i lf_byte = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i z_byte = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i zero = _mm256_setzero_si256();
  auto bits = [](__m256i low, __m256i high) __attribute__((target("avx2"))) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
  };
  for (std::size_t k = 0; k < n; ++k) {
    LineBlock& block = out[k];
    __m256i special = zero;
    std::uint32_t crs = 0;
    for (int w = 0; w < 4; ++w, p += 64) {
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      block.cr[w] = bits(_mm256_cmpeq_epi8(low, cr_byte), _mm256_cmpeq_epi8(high, cr_byte));
      block.lf[w] = bits(_mm256_cmpeq_epi8(low, lf_byte), _mm256_cmpeq_epi8(high, lf_byte));
      crs += static_cast<std::uint32_t>(__builtin_popcountll(block.cr[w]));
      special = _mm256_or_si256(
          special,
          _mm256_or_si256(
              _mm256_or_si256(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(low, z_byte)),
              _mm256_or_si256(_mm256_cmpeq_epi8(high, zero), _mm256_cmpeq_epi8(high, z_byte))));
    }
    block.crs = crs;
    block.special = !_mm256_testz_si256(special, special);
  }
}
#endif

}  // namespace

#if defined(TAVEX_HAVE_AVX2)
const bool g_wide_scans = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
         std::getenv("TAVEX_PLAIN_SCAN") == nullptr;
}();
#else
const bool g_wide_scans = false;
#endif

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

}  // namespace tavex
