#include "printing/cups/queue_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/testing/print_case.h"

namespace tavex {
namespace {

struct FormatCase {
  const char* what;
  CupsFormat asked;
  std::string model;
  std::vector<std::string> formats;
  CupsFormat chosen;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.what;
}

class ChooseFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ChooseFormatTest, Chooses) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(ChooseFormat(c.asked, {c.model, c.formats}), c.chosen) << c.what;
}

const std::vector<std::string> kDriverless = {"application/pdf", "image/pwg-raster", "image/urf",
                                              "application/PCLm"};
// A raw queue lists every type CUPS knows, PDF among them, and still wants printer bytes.
const std::vector<std::string> kRawQueue = {"application/octet-stream", "application/pdf",
                                            "application/vnd.cups-raw", "text/plain"};

INSTANTIATE_TEST_SUITE_P(
    Queues, ChooseFormatTest,
    ::testing::Values(
        FormatCase{"raw queue", CupsFormat::kAsk, "Local Raw Printer", kRawQueue, CupsFormat::kPcl},
        FormatCase{"lists PCL",
                   CupsFormat::kAsk,
                   "Acme Office 9",
                   {"application/VND.HP-PCL"},
                   CupsFormat::kPcl},
        FormatCase{"PCL driver",
                   CupsFormat::kAsk,
                   "HP LaserJet 4 Plus, hpcups 3.22, PCL 5e",
                   {"application/pdf"},
                   CupsFormat::kPcl},
        FormatCase{
            "PCL level joined", CupsFormat::kAsk, "Generic PCL6 Printer", {}, CupsFormat::kPcl},
        FormatCase{"driverless", CupsFormat::kAsk, "HP LaserJet M404 IPP Everywhere", kDriverless,
                   CupsFormat::kPdf},
        FormatCase{"PCLm is a raster", CupsFormat::kAsk, "Acme PCLm Printer", kDriverless,
                   CupsFormat::kPdf},
        FormatCase{"PCL inside a word", CupsFormat::kAsk, "PCLINE 3000", {}, CupsFormat::kPdf},
        FormatCase{"nothing known", CupsFormat::kAsk, "", {}, CupsFormat::kPdf},
        FormatCase{"forced PDF", CupsFormat::kPdf, "Local Raw Printer", kRawQueue,
                   CupsFormat::kPdf},
        FormatCase{"forced PCL", CupsFormat::kPcl, "IPP Everywhere", kDriverless,
                   CupsFormat::kPcl}),
    [](const auto& info) { return testing::CaseName(info.param.what); });

}  // namespace
}  // namespace tavex
