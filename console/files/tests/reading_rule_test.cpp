// The reading rule byte by byte, and its chunk step against its byte step.
#include "console/files/reading_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/testing/print_case.h"

namespace tavex {
namespace {

using namespace std::string_literals;
using R = ByteRole;

struct RoleCase {
  const char* what;
  std::string bytes;
  std::vector<ByteRole> roles;
};

void PrintTo(const RoleCase& c, std::ostream* os) {
  *os << c.what;
}

std::vector<ByteRole> StepAll(ReadingRule& rule, const std::string& bytes) {
  std::vector<ByteRole> roles;
  for (const char c : bytes) roles.push_back(rule.Step(static_cast<std::uint8_t>(c)));
  return roles;
}

class RoleTable : public ::testing::TestWithParam<RoleCase> {};

TEST_P(RoleTable, GivesEachByteItsRole) {
  ReadingRule rule;
  EXPECT_EQ(StepAll(rule, GetParam().bytes), GetParam().roles);
}

INSTANTIATE_TEST_SUITE_P(
    ReadingRule, RoleTable,
    ::testing::Values(
        RoleCase{"CrLf", "a\r\nb", {R::kKept, R::kLineEnd, R::kOwedLf, R::kKept}},
        RoleCase{"OnlyOneLfBelongsToTheCr", "\r\n\n", {R::kLineEnd, R::kOwedLf, R::kLineFeed}},
        RoleCase{"CrAfterLfStays", "\n\r\r", {R::kLineFeed, R::kCrInLine, R::kLineEnd}},
        RoleCase{"CrAfterOwedLfEnds", "\r\n\r", {R::kLineEnd, R::kOwedLf, R::kLineEnd}},
        RoleCase{"NulStandsBetweenLfAndCr", "\n\0\r"s, {R::kLineFeed, R::kNul, R::kLineEnd}},
        RoleCase{"NulCancelsTheOwedLf", "\r\0\n"s, {R::kLineEnd, R::kNul, R::kLineFeed}},
        // 1Ah is never passed: the state stays, and the byte keeps ending the data.
        RoleCase{"CtrlZStays", "\r\x1A\x1A\n", {R::kLineEnd, R::kDataEnd, R::kDataEnd, R::kOwedLf}},
        RoleCase{"HighBytesAreKept",
                 "\x80\xFF,\" ",
                 {R::kKept, R::kKept, R::kKept, R::kKept, R::kKept}}),
    [](const auto& info) { return std::string(info.param.what); });

// What the rule's state is, seen through the roles a CR and an LF would get next.
std::pair<ByteRole, ByteRole> StateOf(const ReadingRule& rule) {
  return {rule.RoleOf(ReadingRule::kCr), rule.RoleOf(ReadingRule::kLf)};
}

// Words of bytes passed at once end in the state the byte steps reach, and are refused exactly
// when the byte steps find an LF or a CR that stays inside a line.
TEST(ReadingRule, WordStepAgreesWithTheByteSteps) {
  std::uint32_t seed = 3;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
  for (int round = 0; round < 20000; ++round) {
    const int words = 1 + static_cast<int>(round % 4);
    std::string chunk(64 * words, 'x');
    std::uint64_t cr[4] = {}, lf[4] = {};
    const unsigned density = 1 + next() % 12;  // from mostly line ends to mostly text
    for (int i = 0; i < 64 * words; ++i) {
      const unsigned pick = next() % (density + 2);
      if (pick == 0) chunk[i] = '\r';
      if (pick == 1) chunk[i] = '\n';
      if (round % 3 == 0 && pick == 1 && i > 0 && chunk[i - 1] != '\r') chunk[i] = '\r';
      if (chunk[i] == '\r') cr[i / 64] |= std::uint64_t{1} << (i % 64);
      if (chunk[i] == '\n') lf[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    ReadingRule before;
    StepAll(before, std::string(1, "x\r\n"[next() % 3]));  // any of the three states
    ReadingRule by_bytes = before;
    bool regular = true;
    for (const ByteRole role : StepAll(by_bytes, chunk)) {
      if (role == R::kLineFeed || role == R::kCrInLine) regular = false;
    }
    ReadingRule by_words = before;
    ASSERT_EQ(by_words.PassRegularWords(cr, lf, words), regular) << round;
    ASSERT_EQ(StateOf(by_words), regular ? StateOf(by_bytes) : StateOf(before)) << round;
  }
}

struct BareLineFeedCase {
  const char* name;
  std::string bytes;
  char before;
  std::size_t at;  // of the first such LF; npos when none
};
using testing::PrintTo;

class BareLineFeeds : public ::testing::TestWithParam<BareLineFeedCase> {};

// The byte test and the word test are the one rule: both must agree with the case.
TEST_P(BareLineFeeds, AreFoundByBytesAndByWords) {
  const BareLineFeedCase& c = GetParam();
  EXPECT_EQ(FindLineFeedNotAfterCr(c.bytes, c.before), c.at);
  EXPECT_EQ(HoldsLineFeedNotAfterCr(c.bytes, c.before), c.at != std::string::npos);
  ASSERT_LE(c.bytes.size(), 64u);
  std::uint64_t cr = 0, lf = 0;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    if (c.bytes[i] == '\r') cr |= std::uint64_t{1} << i;
    if (c.bytes[i] == '\n') lf |= std::uint64_t{1} << i;
  }
  EXPECT_EQ(LineFeedsNotAfterCr(cr, lf, c.before == '\r' ? 1 : 0) != 0, c.at != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ReadingRule, BareLineFeeds,
    ::testing::Values(BareLineFeedCase{"empty", "", '\0', std::string::npos},
                      BareLineFeedCase{"cr_lf_lines", "A\r\nB\r\n", '\0', std::string::npos},
                      BareLineFeedCase{"lf_lines", "A\nB\n", '\0', 1},
                      BareLineFeedCase{"lf_first", "\nA\r\n", '\0', 0},
                      BareLineFeedCase{"lf_first_after_a_cr_before", "\nA\r\n", '\r',
                                       std::string::npos},
                      BareLineFeedCase{"lf_first_after_text_before", "\nA", 'x', 0},
                      BareLineFeedCase{"lf_cr", "A\n\rB", '\0', 1},
                      BareLineFeedCase{"lf_at_the_end", "A\r\nB\n", '\0', 4},
                      BareLineFeedCase{"cr_alone", "A\rB\r", '\0', std::string::npos}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
