#include "printing/cups/cups_setting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/testing/print_case.h"

namespace tavex {
namespace {

struct SettingCase {
  std::string text;  // after "cups:"
  bool valid;
  std::string queue;
  CupsFormat format;
};

void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << testing::ShownBytes(c.text);
}

class CupsSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(CupsSettingTest, Reads) {
  const SettingCase& c = GetParam();
  const auto setting = ParseCupsSetting(c.text);
  ASSERT_EQ(setting.has_value(), c.valid) << c.text;
  if (!c.valid) return;
  EXPECT_EQ(setting->queue, c.queue);
  EXPECT_EQ(setting->format, c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CupsSettingTest,
    ::testing::Values(SettingCase{"Office_LaserJet", true, "Office_LaserJet", CupsFormat::kAsk},
                      SettingCase{"", true, "", CupsFormat::kAsk},
                      SettingCase{"?format=pdf", true, "", CupsFormat::kPdf},
                      SettingCase{"lj-4.2?format=pcl", true, "lj-4.2", CupsFormat::kPcl},
                      SettingCase{"env?format=pdf", true, "env", CupsFormat::kPdf},
                      // Anything else is a mistake to report, not a queue to guess at.
                      SettingCase{"env?format=PCL", false, "", CupsFormat::kAsk},
                      SettingCase{"env?format=ps", false, "", CupsFormat::kAsk},
                      SettingCase{"env?", false, "", CupsFormat::kAsk},
                      SettingCase{"env?format=pdf&x=1", false, "", CupsFormat::kAsk},
                      SettingCase{"my queue", false, "", CupsFormat::kAsk},
                      SettingCase{"env/copy", false, "", CupsFormat::kAsk},
                      SettingCase{"env#2", false, "", CupsFormat::kAsk},
                      SettingCase{"env\t", false, "", CupsFormat::kAsk},
                      SettingCase{"a\"b", false, "", CupsFormat::kAsk},
                      SettingCase{"office@host", false, "", CupsFormat::kAsk},
                      SettingCase{"caf\xc3\xa9", false, "", CupsFormat::kAsk},
                      SettingCase{std::string(127, 'q'), true, std::string(127, 'q'),
                                  CupsFormat::kAsk},
                      SettingCase{std::string(128, 'q'), false, "", CupsFormat::kAsk}),
    [](const auto& info) {
      return std::to_string(info.index) + "_" + testing::CaseName(info.param.text);
    });

}  // namespace
}  // namespace tavex
