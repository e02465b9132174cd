// TAVFIND printing to a CUPS queue of a private cupsd: the queue's printer gets the envelope
// job byte for byte, and the screen is the one a file: printer leaves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/testing/test_text.h"
#include "printing/cups/testing/capture_printer.h"
#include "printing/cups/testing/private_cupsd.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

namespace fs = std::filesystem;
using tavex::testing::CapturePrinter;
using tavex::testing::PrivateCupsd;

constexpr const char* kQuestion = " END OF DATA - Do you wish to try another search ... (Y/N)? ";

std::vector<ScreenCell> Screen(const PtySession& s) {
  std::vector<ScreenCell> cells;
  for (int r = 1; r <= s.Rows(); ++r) {
    for (int c = 1; c <= s.Cols(); ++c) cells.push_back(s.Cell(r, c));
  }
  return cells;
}

// The screens of one print: the card before P, then the question after the last card.
struct Screens {
  std::vector<ScreenCell> card;
  std::vector<ScreenCell> after;
  std::string dump;
};

class TavfindCupsTest : public ProgramTest {
 protected:
  TavfindCupsTest() : ProgramTest("tavfind-cups") {
    WriteFile("env.dat", "PROPORTIONAL,0,10\r\n");
    WriteFile("names.dat",
              "John Smith,1 Main St,Springfield,IL,62701\r\n"
              "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  }

  Screens PrintMary(const std::vector<std::string>& settings) {
    PtySession s(Options({ProgramPath("tavfind")}, settings));
    Screens screens;
    ToCard(s, "mary");
    EXPECT_TRUE(s.WaitForStable());
    screens.card = Screen(s);
    s.Send("p");
    EXPECT_TRUE(s.WaitForText(23, 5, kQuestion, std::chrono::milliseconds(20000)))
        << s.ScreenDump();
    EXPECT_TRUE(s.WaitForStable());
    screens.after = Screen(s);
    screens.dump = s.ScreenDump();
    s.Send("n");
    EXPECT_EQ(s.WaitForExit(), 0);
    return screens;
  }
};

TEST_F(TavfindCupsTest, PrintsOneEnvelopeOnTheDefaultQueueWithTheScreenUnchanged) {
  PrivateCupsd server;
  TAVEX_REQUIRE_CUPSD(server);
  CapturePrinter printer;
  server.AddQueue("envelopes", printer.DeviceUri(), "pcl_printer.ppd");
  server.SetDefault("envelopes");

  const fs::path job = dir_ / "lpt1.out";
  const Screens with_file = PrintMary({"TAVEX_LPT1=file:" + job.string()});
  const Screens with_cups = PrintMary(
      {"TAVEX_LPT1=cups:", "CUPS_SERVER=" + server.Server(), "HOME=" + server.folder().string()});

  const std::string bytes = testing::Slurp(job);
  ASSERT_NE(bytes.find("Mary Jones\r\n"), std::string::npos) << bytes;
  EXPECT_EQ(printer.NextJob(std::chrono::seconds(20)), bytes);
  EXPECT_FALSE(printer.NextJob(std::chrono::milliseconds(300)).has_value()) << "one job only";
  const auto jobs = server.Jobs("envelopes");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "Mary Jones");
  EXPECT_TRUE(with_cups.card == with_file.card);
  EXPECT_TRUE(with_cups.after == with_file.after) << with_cups.dump << "\n" << with_file.dump;
}

}  // namespace
}  // namespace tavex::e2e
