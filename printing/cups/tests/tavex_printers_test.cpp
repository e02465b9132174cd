// tavex --printers and --check, the command a user runs, against a private cupsd.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console/testing/command_output.h"
#include "printing/cups/testing/capture_printer.h"
#include "printing/cups/testing/private_cupsd.h"

namespace tavex {
namespace {

using testing::CapturePrinter;
using testing::CupsClientSetting;
using testing::PrivateCupsd;

testing::CommandRun TavexPrinters() {
  return testing::RunCommand(TAVEX_PROGRAM_DIR "/tavex --printers 2>&1");
}

TEST(TavexPrintersTest, ListsEachQueueWithItsSetting) {
  PrivateCupsd server;
  TAVEX_REQUIRE_CUPSD(server);
  CapturePrinter printer;
  server.AddQueue("lj", printer.DeviceUri(), "pcl_printer.ppd");
  server.AddQueue("inkjet", printer.DeviceUri(), "pdf_printer.ppd");
  server.SetDefault("lj");
  CupsClientSetting client(server.Server(), server.folder());
  unsetenv("TAVEX_LPT1");
  const testing::CommandRun run = TavexPrinters();
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string drawn = run.out.find("this build cannot draw") == std::string::npos
                                ? "drawn as PDF"
                                : "PDF, which this build cannot draw";
  EXPECT_EQ(run.out,
            "Envelopes go to: /dev/lp0 (TAVEX_LPT1 is not set)\n"
            "CUPS queues at " +
                server.Server() +
                ", and the setting for each:\n"
                "  TAVEX_LPT1=cups:inkjet  " +
                drawn +
                "  (TAVEX Test PDF Printer)\n"
                "  TAVEX_LPT1=cups:lj      PCL as it is  (TAVEX Test LaserJet PCL 5), "
                "the default\n"
                "  TAVEX_LPT1=cups:        the default, now lj\n");
}

TEST(TavexPrintersTest, SaysWhenNoServerAnswers) {
  const std::string server = "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  CupsClientSetting client(server, "/nonexistent");
  setenv("TAVEX_LPT1", "cups:lj", 1);
  const testing::CommandRun run = TavexPrinters();
  unsetenv("TAVEX_LPT1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Envelopes go to: TAVEX_LPT1=cups:lj\nCUPS at " + server +
                         ": no CUPS server answers there\n");
}

// The check asks the queue through the printer module, as the programs print through it.
TEST(TavexPrintersTest, TheCheckSaysWhatTheQueueTakes) {
  PrivateCupsd server;
  TAVEX_REQUIRE_CUPSD(server);
  CapturePrinter printer;
  server.AddQueue("lj", printer.DeviceUri(), "pcl_printer.ppd");
  CupsClientSetting client(server.Server(), server.folder());
  setenv("TAVEX_LPT1", "cups:lj", 1);
  const testing::CommandRun run = testing::RunCommand(TAVEX_PROGRAM_DIR "/tavex --check 2>&1");
  unsetenv("TAVEX_LPT1");
  EXPECT_NE(std::regex_replace(run.out, std::regex("\n +"), " ")
                .find("queue lj at " + server.Server() +
                      " (TAVEX Test LaserJet PCL 5) takes jobs; envelopes go to it as the PCL "
                      "job itself (nothing was sent)."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(printer.NextJob(std::chrono::milliseconds(100)).has_value());
}

}  // namespace
}  // namespace tavex
