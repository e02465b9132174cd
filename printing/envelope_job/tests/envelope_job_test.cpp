#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/testing/recording_printer.h"
#include "printing/envelope_job/envelope.h"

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

// A names.dat of another editor may hold control bytes in a field; on the printer FF would eject
// the envelope and ESC E end the job. Each goes out as a blank: the job's own commands are all
// the commands it holds, and the columns after the byte stay where they were.
TEST(EnvelopeJob, ControlBytesOfAFieldGoOutAsBlanks) {
  const EnvelopeSettings settings{"PROPORTIONAL", 6, 40};
  const std::string esc = "\x1b";
  const NameRecord with_controls{"Ann \x0c Lee", "Arrow " + esc + "E Bob",
                                 esc + "%-12345X@PJL ECHO", "a\tb\x07\x08\x7f", "\x0e\x1f"};
  const NameRecord with_blanks{"Ann   Lee", "Arrow  E Bob", " %-12345X@PJL ECHO", "a b   ", "  "};
  const Text job = EnvelopeJob(with_controls, settings);
  EXPECT_EQ(job, EnvelopeJob(with_blanks, settings));
  const Text plain = EnvelopeJob(NameRecord{"Ann Lee", "", "", "", ""}, settings);
  for (const char control : {'\x1b', '\x0c', '\x0e', '\x07', '\x7f'}) {
    EXPECT_EQ(std::count(job.begin(), job.end(), control),
              std::count(plain.begin(), plain.end(), control))
        << int{control};
  }
}

}  // namespace
}  // namespace tavex
