#include "printing/cups/printer_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace tavex {
namespace {

CupsListing TwoQueues() {
  CupsListing listing;
  listing.server = "localhost:631";
  listing.queues = {{"office", "HP LaserJet 4 PCL 5e", true, true, CupsFormat::kPcl},
                    {"envelopes", "Brother HL-L2350DW", false, false, CupsFormat::kPdf}};
  return listing;
}

TEST(DescribePrintersTest, EveryQueueWithItsSettingAndForm) {
  EXPECT_EQ(DescribePrinters(TwoQueues(), "", true),
            "Envelopes go to: /dev/lp0 (TAVEX_LPT1 is not set)\n"
            "CUPS queues at localhost:631, and the setting for each:\n"
            "  TAVEX_LPT1=cups:office     PCL as it is  (HP LaserJet 4 PCL 5e), the default\n"
            "  TAVEX_LPT1=cups:envelopes  drawn as PDF  (Brother HL-L2350DW), not accepting "
            "jobs\n"
            "  TAVEX_LPT1=cups:           the default, now office\n");
}

TEST(DescribePrintersTest, ABuildWithoutTheDrawingSaysSo) {
  const std::string text = DescribePrinters(TwoQueues(), "cups:envelopes", false);
  EXPECT_TRUE(text.starts_with("Envelopes go to: TAVEX_LPT1=cups:envelopes\n")) << text;
  EXPECT_NE(text.find("envelopes  PDF, which this build cannot draw"), std::string::npos) << text;
}

TEST(DescribePrintersTest, NoServerOrNoQueues) {
  CupsListing listing;
  listing.server = "/run/cups/cups.sock";
  EXPECT_EQ(DescribePrinters(listing, "", true),
            "Envelopes go to: /dev/lp0 (TAVEX_LPT1 is not set)\n"
            "CUPS at /run/cups/cups.sock: no queues\n");
  listing.problem = "no CUPS server answers there";
  EXPECT_EQ(DescribePrinters(listing, "file:/tmp/job.prn", true),
            "Envelopes go to: TAVEX_LPT1=file:/tmp/job.prn\n"
            "CUPS at /run/cups/cups.sock: no CUPS server answers there\n");
}

}  // namespace
}  // namespace tavex
