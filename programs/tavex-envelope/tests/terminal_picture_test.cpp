#include "programs/tavex-envelope/terminal_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavex {
namespace {

TEST(ProtocolOfReplies, ReadsTheAnswersOfTheQuery) {
  struct Case {
    const char* replies;
    std::optional<PictureProtocol> protocol;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"\x1b_Gi=31;OK\x1b\\", std::nullopt},  // the device attributes are still to come
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", PictureProtocol::kKitty},
      {"\x1b[?62;4;22c", PictureProtocol::kSixel},
      {"\x1b[?4c", PictureProtocol::kSixel},
      {"\x1b[?62;14;22c", PictureProtocol::kNone},  // 14 is not 4
      {"\x1b[?1;2c", PictureProtocol::kNone},
      {"\x1b[?62;4", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProtocolOfReplies(c.replies), c.protocol) << testing::PrintToString(c.replies);
  }
}

// Three pixels black, white, black: one band, the black pixels in the top row of the band.
TEST(SixelPicture, EncodesEachGreyOfABandAsARowOfSixels) {
  const GreyImage image{3, 1, {0, 255, 0}};
  std::string palette;
  for (int level = 0; level < 16; ++level) {
    const std::string p = std::to_string(level * 100 / 15);
    palette.append("#").append(std::to_string(level)).append(";2;");
    palette.append(p).append(";").append(p).append(";").append(p);
  }
  const std::string expected =
      std::string("\x1bP0;1;0q\"1;1;3;1").append(palette).append("#0@?@$#15?@?$-\x1b\\\r\n");
  EXPECT_EQ(SixelPicture(image), expected);
}

TEST(SixelPicture, CountsRunsOfFourOrMore) {
  const GreyImage image{6, 1, std::vector<unsigned char>(6, 255)};
  EXPECT_NE(SixelPicture(image).find("#15!6@$-"), std::string::npos);
}

TEST(KittyPicture, SendsThePngInBase64Chunks) {
  EXPECT_EQ(KittyPicture("PNG"), "\x1b_Ga=T,f=100,m=0;UE5H\x1b\\\r\n");
  const std::string big = KittyPicture(std::string(3072 + 3, 'x'));  // 4100 digits: two chunks
  EXPECT_EQ(big.rfind("\x1b_Ga=T,f=100,m=1;", 0), 0u);
  EXPECT_NE(big.find("\x1b\\\x1b_Gm=0;"), std::string::npos);
}

// A terminal double on two pipes: it answers the query as a sixel terminal does.
TEST(ShowPicture, ShowsWhatTheTerminalAnswersItCanAndNothingOtherwise) {
  for (const bool sixel : {true, false}) {
    int to_terminal[2], from_terminal[2];
    ASSERT_EQ(pipe(to_terminal), 0);
    ASSERT_EQ(pipe(from_terminal), 0);
    const std::string answer = sixel ? "\x1b[?62;4c" : "\x1b[?1;2c";
    ASSERT_EQ(write(from_terminal[1], answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
    const GreyImage image{1, 1, {0}};
    const PictureProtocol shown = ShowPicture(from_terminal[0], to_terminal[1], "PNG", image,
                                              std::chrono::milliseconds(2000));
    close(to_terminal[1]);
    std::string written;
    char buffer[4096];
    ssize_t n;
    while ((n = read(to_terminal[0], buffer, sizeof buffer)) > 0) written.append(buffer, n);
    EXPECT_EQ(shown, sixel ? PictureProtocol::kSixel : PictureProtocol::kNone);
    EXPECT_EQ(written.rfind(PictureQuery(), 0), 0u);
    EXPECT_EQ(written.find("\x1bP") != std::string::npos, sixel);
    for (const int fd : {to_terminal[0], from_terminal[0], from_terminal[1]}) close(fd);
  }
}

// A terminal that never answers: the wait ends at the timeout.
TEST(ShowPicture, GivesUpOnATerminalThatDoesNotAnswer) {
  int to_terminal[2], from_terminal[2];
  ASSERT_EQ(pipe(to_terminal), 0);
  ASSERT_EQ(pipe(from_terminal), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ShowPicture(from_terminal[0], to_terminal[1], "PNG", GreyImage{1, 1, {0}},
                        std::chrono::milliseconds(100)),
            PictureProtocol::kNone);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (const int fd : {to_terminal[0], to_terminal[1], from_terminal[0], from_terminal[1]}) {
    close(fd);
  }
}

}  // namespace
}  // namespace tavex
