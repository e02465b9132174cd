#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/testing/recording_printer.h"
#include "names/envelope.h"

namespace tavex {
namespace {

// The job built for drawing is byte for byte what printing hands the printer, the channel's
// break of a line over 80 characters included; and it leaves the printer alone.
TEST(EnvelopeJob, IsWhatPrintingSends) {
  const NameRecord record{"JOHN A. SMITH", std::string(100, 'A'), "", "SPRINGFIELD, IL", ""};
  const std::vector<EnvelopeSettings> settings = {
      {"PROPORTIONAL", 2, 10}, {"courier", 0, 7.5f}, {"Proportional", 3, 12345678}};
  for (const EnvelopeSettings& s : settings) {
    testing::RecordingPrinterFixture printer;
    const Text job = EnvelopeJob(record, s);
    EXPECT_EQ(testing::ThePrinterLog().opens, 0);
    PrintEnvelope(record, s);
    EXPECT_EQ(job, testing::ThePrinterLog().bytes) << s.font_style;
  }
  EXPECT_NE(EnvelopeJob(record, settings[0])
                .find(std::string(80, 'A') + "\r\n" + std::string(20, 'A') + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tavex
