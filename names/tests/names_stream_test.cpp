#include "names/names_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "names/names_parser.h"

namespace tavex {
namespace {

using namespace std::string_literals;

// A source giving the bytes in pieces of at most `piece` bytes.
NamesStream::Reader ReaderOf(const std::string& bytes, std::size_t piece) {
  return [&bytes, piece, at = std::size_t{0}](std::uint8_t* into, std::size_t n) mutable {
    const std::size_t take = std::min({n, piece, bytes.size() - at});
    std::memcpy(into, bytes.data() + at, take);
    at += take;
    return take;
  };
}

// The stream agrees with the parser of the whole file, line for line and field for field,
// whatever the blocks.
void ExpectAgreesWithTheParser(const std::string& bytes, std::size_t block, std::size_t piece) {
  const NamesFile whole = ParseNames(bytes);
  NamesStream stream(ReaderOf(bytes, piece), block);
  StreamLine line;
  std::size_t n = 0;
  for (; stream.Next(line); ++n) {
    ASSERT_LT(n, whole.lines.size());
    const NamesLine& expected = whole.lines[n];
    EXPECT_EQ(line.number, expected.number);
    EXPECT_EQ(line.begin, expected.begin);
    EXPECT_EQ(line.end, expected.end);
    EXPECT_EQ(line.LineText(), whole.LineText(expected));
    EXPECT_EQ(line.field_count, static_cast<int>(expected.fields.size()));
    EXPECT_EQ(line.Fields(), expected.fields);
    EXPECT_EQ(line.IsRecord(), expected.IsRecord());
  }
  EXPECT_EQ(n, whole.lines.size());
  EXPECT_EQ(stream.DataEnd(), whole.data_end);
  EXPECT_EQ(stream.BareLineFeeds(), whole.HasBareLineFeeds());
  EXPECT_EQ(stream.LastLineOpen(), whole.LastLineOpen());
}

TEST(NamesStream, AgreesWithTheParserOnFixtures) {
  const std::string fixtures[] = {
      "",
      "John,1 Main St,Town,IL,62701\r\n",
      "John,1 Main St,Town,IL,62701\r\nMary,2 Oak,,,",
      " a , \tb\t ,  ,\"c, d\" ,e\r\n\r\n,,,,\r\n",
      "a\nb\r\nc\n\rd,e\r\n",  // LF line ends of another editor, a CR after an LF
      "a,b\r\x1a"
      "c,d\r\n",             // the end mark
      "a,\0b,c\r\n\0\r\n"s,  // NULs, dropped
      "\"open quote,a\r\nb\"\r\n,x\r\r\n\n",
      "  \r\n  ",  // an open last line of blanks has no field
      "x,y\r",
  };
  for (const std::string& bytes : fixtures) {
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{65536}}) {
      SCOPED_TRACE(::testing::Message()
                   << "block " << block << " bytes " << ::testing::PrintToString(bytes));
      ExpectAgreesWithTheParser(bytes, block, block);
    }
  }
}

TEST(NamesStream, AgreesWithTheParserOnRandomBytes) {
  std::mt19937 random(12);
  const std::string alphabet = "aab ,,\"\r\r\n\n\t\0\x1a"s;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 60, ' ');
    for (char& c : bytes)
      c = alphabet[random() % (round % 7 == 0 ? alphabet.size() : alphabet.size() - 1)];
    const std::size_t block = 1 + random() % 9;
    SCOPED_TRACE(::testing::Message()
                 << "block " << block << " bytes " << ::testing::PrintToString(bytes));
    ExpectAgreesWithTheParser(bytes, block, 1 + random() % 5);
    if (::testing::Test::HasFailure()) break;
  }
}

// A line much longer than a block (a file with LF line ends reads as one) is read once in
// full, and the next line after it as usual.
TEST(NamesStream, LineLongerThanManyBlocks) {
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes += "Name " + std::to_string(i) + ",A,B,C,D\n";
  bytes += "\rLast,A,B,C,D\r\n";
  ExpectAgreesWithTheParser(bytes, 4096, 4096);
}

}  // namespace
}  // namespace tavex
