// The vector scans against their byte-by-byte definitions, on random bytes rich in the ones
// they look for. console_tests.plain_scan runs them again without the wide scans.
#include "console/files/scan_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tavex {
namespace {

using Stops = StopSet<',', 0x0D, 0x0A, 0x00, 0x1A>;

std::vector<std::uint8_t> RandomBytes(std::uint32_t& seed, std::size_t n) {
  static constexpr std::uint8_t kAlphabet[] = {'a',  'b',  ' ',  ',',  0x0D,
                                               0x0A, 0x00, 0x1A, 0x09, 0xFF};
  std::vector<std::uint8_t> bytes(n);
  const unsigned rare = 8 + seed % 200;  // from dense to sparse stops
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    const unsigned pick = (seed >> 16) % rare;
    b = pick < sizeof kAlphabet ? kAlphabet[pick] : 'x';
  }
  return bytes;
}

TEST(ScanKernels, FindStopGivesTheFirstStopWithOrWithoutSlack) {
  std::uint32_t seed = 11;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = seed % 300;
    std::vector<std::uint8_t> bytes = RandomBytes(seed, n + kScanSlack);
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + n;
    const std::uint8_t* expected = begin;
    while (expected < end && !Stops::Has(*expected)) ++expected;
    for (const std::size_t slack : {std::size_t{0}, std::size_t{5}, kScanSlack}) {
      ASSERT_EQ(FindStop<Stops>(begin, end, end + slack), expected) << round << "/" << slack;
      ASSERT_EQ(FindLongStop<Stops>(begin, end, end + slack), expected) << round << "/" << slack;
    }
  }
}

TEST(ScanKernels, FieldEndsMarkCommasAndBytesUpTo1Ah) {
  std::uint32_t seed = 5;
  for (int round = 0; round < 2000; ++round) {
    const std::vector<std::uint8_t> bytes = RandomBytes(seed, 128);
    const FieldEnds ends = ScanFieldEnds(bytes.data());
    for (int i = 0; i < 128; ++i) {
      const bool marked = ((ends.bits[i / 64] >> (i % 64)) & 1) != 0;
      ASSERT_EQ(marked, bytes[i] <= 0x1A || bytes[i] == ',') << round << " byte " << i;
    }
  }
}

TEST(ScanKernels, LineBlocksGiveTheMasksOfCrAndLf) {
  std::uint32_t seed = 9;
  for (int round = 0; round < 500; ++round) {
    const std::vector<std::uint8_t> bytes = RandomBytes(seed, LineBlock::kBytes * 3);
    LineBlock blocks[3];
    ScanLineBlocks(bytes.data(), 3, blocks);
    for (int k = 0; k < 3; ++k) {
      LineBlock expected{{0, 0, 0, 0}, {0, 0, 0, 0}, 0, false};
      for (std::size_t i = 0; i < LineBlock::kBytes; ++i) {
        const std::uint8_t b = bytes[LineBlock::kBytes * k + i];
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (b == 0x0D) {
          expected.cr[i / 64] |= bit;
          ++expected.crs;
        }
        if (b == 0x0A) expected.lf[i / 64] |= bit;
        if (b == 0x00 || b == 0x1A) expected.special = true;
      }
      for (int w = 0; w < 4; ++w) {
        ASSERT_EQ(blocks[k].cr[w], expected.cr[w]) << round;
        ASSERT_EQ(blocks[k].lf[w], expected.lf[w]) << round;
      }
      ASSERT_EQ(blocks[k].crs, expected.crs) << round;
      ASSERT_EQ(blocks[k].special, expected.special) << round;
    }
  }
}

}  // namespace
}  // namespace tavex
