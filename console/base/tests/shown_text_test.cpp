#include "console/base/shown_text.h"

#include <gtest/gtest.h>

#include "console/testing/print_case.h"

namespace tavex {
namespace {

using testing::PrintTo;

struct ShownCase {
  const char* name;
  std::string text;
  std::string shown;
};

class ShownTextTable : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTable, EscapesWhatWouldActAndKeepsTheRest) {
  EXPECT_EQ(ShownText(GetParam().text, 12), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShownTextTable,
    ::testing::Values(ShownCase{"plain", "Ann Lee, 5\\6", "Ann Lee, 5\\6"},
                      ShownCase{"code_page_and_wide", "Müller 李 €", "Müller 李 €"},
                      ShownCase{"clipboard_write", "\x1b]52;c;eA==\x07", "\\x1b]52;c;eA==\\x07"},
                      ShownCase{"every_c0_byte_and_del", std::string("\0\t\n\r\x1a\x7f", 6),
                                "\\x00\\x09\\x0a\\x0d\\x1a\\x7f"},
                      ShownCase{"c1_control_in_utf8",
                                "a\xC2\x9B"
                                "2J",
                                "a\\x9b2J"},
                      ShownCase{"byte_that_is_not_utf8",
                                "a\x9B"
                                "2J\xE2\x82",
                                "a\\x9b2J\\xe2\\x82"},
                      ShownCase{"at_the_limit", std::string(12, 'x'), std::string(12, 'x')},
                      ShownCase{"past_the_limit", std::string(13, 'x'),
                                std::string(12, 'x') + "... (13 characters)"},
                      ShownCase{"an_escape_counts_as_one", std::string(11, 'x') + "\x1b\x1b",
                                std::string(11, 'x') + "\\x1b... (13 characters)"},
                      ShownCase{"cut_between_characters_not_bytes", std::string(11, 'x') + "éé",
                                std::string(11, 'x') + "é... (13 characters)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The refused 100 MB name of an import: one short line, the length said.
TEST(ShownText, AHugeValueTakesABoundedLine) {
  const std::string huge(100 << 20, 'A');
  const std::string shown = ShownText(huge);
  EXPECT_EQ(shown, std::string(kShownTextLimit, 'A') + "... (104857600 characters)");
  EXPECT_EQ(EscapedText("\x1b" + huge).size(), huge.size() + 4);
}

}  // namespace
}  // namespace tavex
