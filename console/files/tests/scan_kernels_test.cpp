// The vector scans against their byte-by-byte definitions, on random bytes rich in the ones
// they look for. console_tests.plain_scan runs them again without the wide scans.
#include "console/files/scan_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tavex {
namespace {

using Stops = StopSet<',', 0x0D, 0x0A, 0x00, 0x1A>;

// The seed is advanced in place, so successive calls continue one fixed sequence: the rounds of a
// test differ, but a failing round comes out the same on every run.
std::vector<std::uint8_t> RandomBytes(std::uint32_t& seed, std::size_t n) {
  static constexpr std::uint8_t kAlphabet[] = {'a',  'b',  ' ',  ',',  0x0D,
                                               0x0A, 0x00, 0x1A, 0x09, 0xFF};
  std::vector<std::uint8_t> bytes(n);
  // From 8 to 207. At 8 each pick falls in the alphabet and its last two entries never occur; at
  // 207 about one byte in 21 comes from it and the rest are 'x'.
  const unsigned rare = 8 + seed % 200;  // from dense to sparse stops
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of a generator modulo a power of two repeat after short periods, so the pick is
    // taken from the upper half.
    const unsigned pick = (seed >> 16) % rare;
    b = pick < sizeof kAlphabet ? kAlphabet[pick] : 'x';
  }
  return bytes;
}

TEST(ScanKernels, FindStopGivesTheFirstStopWithOrWithoutSlack) {
  std::uint32_t seed = 11;
  for (int round = 0; round < 3000; ++round) {
    // Taken before RandomBytes moves the seed on. It runs from 0 to 299, so empty input is covered
    // too.
    const std::size_t n = seed % 300;
    // The bytes past the end are random as well and may hold stops; a scan that reads into them
    // must still answer end when there is no stop before it.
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
      // Byte 70, for example, is bit 6 of the second word.
      const bool marked = ((ends.bits[i / 64] >> (i % 64)) & 1) != 0;
      // The comparison is unsigned: a tab is marked, but 0xFF must not be, as it would be if bytes
      // were compared as signed values.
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
        // One flag serves the whole block: it tells that such a byte is there, not where.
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

// Quotes opened and closed across chunk ends and calls, and a text's first bytes in either
// case, also where the pair spans two chunks.
TEST(ScanKernels, RecordChunksGiveTheMasksQuotedSpansAndTextStart) {
  static constexpr std::uint8_t kAlphabet[] = {'"', ',', 0x0D, 0x0A, 0x00, 0x1A,
                                               's', 'S', 'm',  'M',  '7',  ' '};
  // The pairs cover two letters that fold case, two bytes that must match exactly, one of them the
  // quote that also toggles the quoted state, and a one-byte text, whose second byte is ignored.
  const TextStart starts[] = {
      {'S', 'M', true, true, false}, {'7', '"', false, false, false}, {'M', 'M', true, true, true}};
  std::uint32_t seed = 5;
  for (int round = 0; round < 600; ++round) {
    std::vector<std::uint8_t> bytes(64 * 6);
    const unsigned rare = 14 + round % 200;  // from dense to sparse
    for (auto& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      const unsigned pick = (seed >> 16) % rare;
      b = pick < sizeof kAlphabet ? kAlphabet[pick] : 'x';
    }
    const TextStart& text = starts[round % 3];
    // Varying both starting states checks that the first chunk honours what came before it: with
    // first_at_end set, a fitting second byte at byte 0 already completes a pair.
    RecordScanCarry carry{round % 4 == 0, round % 5 == 0};
    // Copied now, because the scans below update the carry.
    bool expected_in_quotes = carry.in_quotes;
    bool first_before = carry.first_at_end;
    RecordChunk chunks[6];
    ScanRecordChunks(bytes.data(), 2, text, carry, chunks);  // in two calls
    ScanRecordChunks(bytes.data() + 128, 4, text, carry, chunks + 2);
    auto folds_to = [](std::uint8_t b, std::uint8_t want, bool letter) {
      // Folding is for letters only: setting bit 0x20 would also make 0x17 equal to '7' (0x37).
      return letter ? (b | 0x20) == (want | 0x20) : b == want;
    };
    for (int k = 0; k < 6; ++k) {
      RecordChunk expected{};
      for (int i = 0; i < 64; ++i) {
        const std::uint8_t b = bytes[64 * k + i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        // The state flips before it is recorded, so an opening quote counts as inside and a
        // closing one does not: for "s" in quotes at bytes 0 to 2, quote is 101 in binary and
        // inside is 011.
        if (b == '"') expected.quote |= bit, expected_in_quotes = !expected_in_quotes;
        if (expected_in_quotes) expected.inside |= bit;
        if (b == ',') expected.comma |= bit;
        if (b == 0x0D) expected.cr |= bit;
        if (b == 0x0A) expected.lf |= bit;
        if (b == 0x00 || b == 0x1A) expected.special |= bit;
        const bool is_first = folds_to(b, text.first, text.first_letter);
        // A pair is marked at its second byte. With S at byte 63 of one chunk and M at byte 0 of
        // the next, bit 0 of the later chunk is set.
        if (text.one_byte ? is_first
                          : first_before && folds_to(b, text.second, text.second_letter)) {
          expected.found |= bit;
        }
        // Kept up for one-byte texts too, since the carry is compared for them as well.
        first_before = is_first;
      }
      const RecordChunk& got = chunks[k];
      ASSERT_EQ(got.quote, expected.quote) << round;
      ASSERT_EQ(got.inside, expected.inside) << round;
      ASSERT_EQ(got.comma, expected.comma) << round;
      ASSERT_EQ(got.cr, expected.cr) << round;
      ASSERT_EQ(got.lf, expected.lf) << round;
      ASSERT_EQ(got.special, expected.special) << round;
      ASSERT_EQ(got.found, expected.found) << round;
    }
    ASSERT_EQ(carry.in_quotes, expected_in_quotes) << round;
    ASSERT_EQ(carry.first_at_end, first_before) << round;
  }
}

// Four runs of CR LF lines, and one fault put into them at a time: the scan proves the runs
// before the one with the fault.
TEST(ScanKernels, LineRunsStopAtTheFirstRunThatIsNotPlain) {
  constexpr std::size_t kRun = LineRuns::kBytes;
  std::vector<std::uint8_t> lines;
  std::uint32_t seed = 3;
  while (lines.size() < 4 * kRun + kScanSlack) {
    seed = seed * 1664525u + 1013904223u;
    // Lines have 1 to 150 bytes before their CR LF, so line ends fall at varying offsets within
    // the runs.
    lines.insert(lines.end(), 1 + (seed >> 16) % 150, 'x');
    lines.insert(lines.end(), {0x0D, 0x0A});
  }
  auto crs_in = [&](const std::vector<std::uint8_t>& bytes, std::size_t runs) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < runs * kRun; ++i) n += bytes[i] == 0x0D;
    return n;
  };
  // A byte of a line, away from its line end, in the given run.
  auto inside = [&](std::size_t run) {
    // An 'x' on both sides keeps a one-byte fault off the line ends; an LF put after a CR would
    // not be a fault.
    std::size_t at = run * kRun + 100;
    while (lines[at] != 'x' || lines[at + 1] != 'x' || lines[at - 1] != 'x') ++at;
    return at;
  };
  const struct {
    const char* what;
    std::size_t run;  // where the fault goes, and the runs proved plain
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"nothing", 4, {}},
      {"a NUL", 2, {0x00}},
      {"a 1Ah", 0, {0x1A}},
      {"an LF without a CR", 3, {0x0A}},
      {"an LF before a CR", 1, {0x0A, 0x0D}},
      {"two LFs after a CR", 2, {0x0D, 0x0A, 0x0A}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = lines;
    // The fault overwrites bytes instead of being inserted, so everything after it keeps its
    // offset and its run.
    if (c.run < 4) std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + inside(c.run));
    const LineRuns runs = ScanLineRuns(bytes.data(), 4, false);
    EXPECT_EQ(runs.plain, c.run) << c.what;
    // Only the CRs of the proven runs count, not those that precede the fault within its own run.
    EXPECT_EQ(runs.crs, crs_in(bytes, c.run)) << c.what;
  }
  // A run without a CR could hold a line too long, whatever its other bytes.
  std::vector<std::uint8_t> long_line = lines;
  // Clears the second run and 40 bytes on either side of it. The later runs are still plain, but
  // the count stops at the first that is not.
  std::fill(long_line.begin() + kRun - 40, long_line.begin() + 2 * kRun + 40, 'x');
  const LineRuns runs = ScanLineRuns(long_line.data(), 4, false);
  EXPECT_EQ(runs.plain, 1u);
  EXPECT_EQ(runs.crs, crs_in(long_line, 1));
  // An LF first belongs to the CR before the runs only when that CR ended a line.
  std::vector<std::uint8_t> lf_first(lines.begin() + 1, lines.end());
  // The same bytes are scanned twice below; only the flag for a CR just before them decides
  // between two plain runs and none.
  lf_first[0] = 0x0A;
  EXPECT_EQ(ScanLineRuns(lf_first.data(), 2, true).plain, 2u);
  EXPECT_EQ(ScanLineRuns(lf_first.data(), 2, false).plain, 0u);
}

}  // namespace
}  // namespace tavex
