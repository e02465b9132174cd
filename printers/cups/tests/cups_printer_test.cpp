// The cups: target against a real cupsd of the test's own, with socket printers on loopback.
#include "printers/cups/cups_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "console/printer.h"
#include "console/printer/printer_devices.h"
#include "console/testing/recording_printer.h"
#include "printers/cups/testing/capture_printer.h"
#include "printers/cups/testing/private_cupsd.h"

namespace tavex {
namespace {

using testing::CapturePrinter;
using testing::CupsClientSetting;
using testing::FatalCodeOf;
using testing::PrivateCupsd;
using Clock = std::chrono::steady_clock;

constexpr auto kJobWait = std::chrono::seconds(20);

// The channel opens the cups: target that this names.
std::string g_setting;
std::unique_ptr<PrinterDevice> OpenSetting() {
  return OpenCupsPrinter(g_setting);
}

// One envelope job, sent the way the envelope printing sends it.
void PrintEnvelopeJob(PrinterChannel& channel, const std::string& name) {
  channel.PrintLine("\x1b(s1P");
  channel.PrintLine("\x1b(s4101T");
  channel.PrintLine("\x1b&l1O");
  channel.PrintLine("");
  channel.PrintText("\x1b");
  channel.PrintText("&");
  channel.PrintText("a");
  channel.PrintNumber(40);
  channel.PrintLine("L");
  for (const char* line : {name.c_str(), "12 High St", "Upton", "Kent", "CT1 2AB"}) {
    channel.PrintLine(line);
  }
  channel.PrintLine("\x1b&l0H");
  channel.PrintText("\x1b");
  channel.PrintLine("E");
}
std::string EnvelopeBytes(const std::string& name) {
  return "\x1b(s1P\r\n\x1b(s4101T\r\n\x1b&l1O\r\n\r\n\x1b&a 40 L\r\n" + name +
         "\r\n12 High St\r\nUpton\r\nKent\r\nCT1 2AB\r\n\x1b&l0H\r\n\x1b"
         "E\r\n";
}

// One server for the suite; each test makes the queues it needs under names of its own.
class CupsPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PrivateCupsd; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_->problem().empty()) GTEST_SKIP() << server_->problem();
    client_ = std::make_unique<CupsClientSetting>(server_->Server(), server_->folder());
  }
  void TearDown() override {
    g_setting.clear();
    client_.reset();
  }

  static PrivateCupsd* server_;
  std::unique_ptr<CupsClientSetting> client_;
};

PrivateCupsd* CupsPrinterTest::server_ = nullptr;

struct RawCase {
  const char* queue;
  const char* ppd;  // "" for a raw queue
  const char* setting_tail;
};

class CupsRawTest : public CupsPrinterTest, public ::testing::WithParamInterface<RawCase> {};

// The printer behind the queue receives exactly the channel's bytes, in one job named after
// the record.
TEST_P(CupsRawTest, PrinterReceivesTheExactJob) {
  const RawCase& c = GetParam();
  CapturePrinter printer;
  server_->AddQueue(c.queue, printer.DeviceUri(), c.ppd);
  g_setting = std::string(c.queue) + c.setting_tail;
  PrinterChannel channel(OpenSetting);
  PrintEnvelopeJob(channel, "Ms A. Jones");
  PrintEnvelopeJob(channel, "Mr B. Smith");
  channel.Close();

  EXPECT_EQ(printer.NextJob(kJobWait), EnvelopeBytes("Ms A. Jones"));
  EXPECT_EQ(printer.NextJob(kJobWait), EnvelopeBytes("Mr B. Smith"));
  const auto jobs = server_->Jobs(c.queue);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].name, "Ms A. Jones");
  EXPECT_EQ(jobs[1].name, "Mr B. Smith");
  EXPECT_EQ(jobs[0].format, "application/vnd.cups-raw");
}

INSTANTIATE_TEST_SUITE_P(Queues, CupsRawTest,
                         ::testing::Values(RawCase{"raw", "", ""},
                                           RawCase{"laserjet", "pcl_printer.ppd", ""},
                                           RawCase{"forced_pcl", "pdf_printer.ppd", "?format=pcl"}),
                         [](const auto& info) { return std::string(info.param.queue); });

TEST_F(CupsPrinterTest, TheDefaultDestinationWhenNoQueueIsNamed) {
  CapturePrinter printer;
  server_->AddQueue("office", printer.DeviceUri());
  server_->SetDefault("office");
  g_setting = "";
  PrinterChannel channel(OpenSetting);
  PrintEnvelopeJob(channel, "Ms A. Jones");
  EXPECT_EQ(printer.NextJob(kJobWait), EnvelopeBytes("Ms A. Jones"));
}

TEST_F(CupsPrinterTest, AJobWithoutResetPrintsWhenTheChannelCloses) {
  CapturePrinter printer;
  server_->AddQueue("unfinished", printer.DeviceUri());
  g_setting = "unfinished";
  PrinterChannel channel(OpenSetting);
  channel.PrintLine("Ms A. Jones");
  EXPECT_FALSE(printer.NextJob(std::chrono::milliseconds(300)).has_value());
  channel.Close();
  EXPECT_EQ(printer.NextJob(kJobWait), "Ms A. Jones\r\n");
}

// A paused queue keeps the job until it is started again: no fault.
TEST_F(CupsPrinterTest, APausedQueueTakesTheJob) {
  CapturePrinter printer;
  server_->AddQueue("paused", printer.DeviceUri());
  server_->Pause("paused");
  g_setting = "paused";
  PrinterChannel channel(OpenSetting);
  EXPECT_EQ(FatalCodeOf([&] { PrintEnvelopeJob(channel, "Ms A. Jones"); }), 0);
  ASSERT_EQ(server_->Jobs("paused").size(), 1u);
}

struct FaultCase {
  const char* what;
  const char* setting;
  int code;
};

class CupsFaultTest : public CupsPrinterTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  static constexpr auto kBound = std::chrono::seconds(5);
};

// Every fault is the channel's report, on the first byte, well within the bound.
TEST_P(CupsFaultTest, ReportsOnTheFirstByte) {
  const FaultCase& c = GetParam();
  CapturePrinter printer;
  server_->AddQueue("closed", printer.DeviceUri());
  server_->RejectJobs("closed");
  g_setting = c.setting;
  PrinterChannel channel(OpenSetting);
  const auto start = Clock::now();
  EXPECT_EQ(FatalCodeOf([&] { PrintEnvelopeJob(channel, "Ms A. Jones"); }), c.code) << c.what;
  EXPECT_LT(Clock::now() - start, kBound) << c.what;
  EXPECT_FALSE(printer.NextJob(std::chrono::milliseconds(100)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Faults, CupsFaultTest,
                         ::testing::Values(FaultCase{"unknown queue", "nosuchqueue", 68},
                                           FaultCase{"queue that rejects jobs", "closed", 24},
                                           FaultCase{"no default destination", "", 68},
                                           FaultCase{"a setting that names no queue", "two words",
                                                     68}),
                         [](const auto& info) { return std::to_string(info.index); });

// Without the private server's address libcups would try the machine's own.
TEST(CupsServerFaultTest, NoServerIsDeviceUnavailable) {
  const int port = testing::FreeLoopbackPort();
  CupsClientSetting client("127.0.0.1:" + std::to_string(port), "/nonexistent");
  g_setting = "office";
  PrinterChannel channel(OpenSetting);
  const auto start = Clock::now();
  EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); }), 68);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A server that takes the request and never answers: the report after the printer timeout.
TEST(CupsServerFaultTest, AServerThatNeverAnswersTimesOut) {
  CapturePrinter silent;
  CupsClientSetting client("127.0.0.1:" + std::to_string(silent.port()), "/nonexistent");
  SetPrinterTimeoutForTests(std::chrono::milliseconds(500));
  g_setting = "office";
  PrinterChannel channel(OpenSetting);
  const auto start = Clock::now();
  EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); }), 24);
  const auto took = Clock::now() - start;
  SetPrinterTimeoutForTests(kPrinterTimeout);
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::seconds(5));
}

// The server goes away between the first byte and the end of the job.
TEST(CupsServerFaultTest, AServerGoneBeforeTheJobEndsIsReported) {
  PrivateCupsd server;
  if (!server.problem().empty()) GTEST_SKIP() << server.problem();
  CupsClientSetting client(server.Server(), server.folder());
  CapturePrinter printer;
  server.AddQueue("office", printer.DeviceUri());
  g_setting = "office";
  PrinterChannel channel(OpenSetting);
  channel.PrintLine("Ms A. Jones");
  server.Stop();
  const auto start = Clock::now();
  EXPECT_EQ(FatalCodeOf([&] {
              channel.PrintText("\x1b");
              channel.PrintLine("E");
            }),
            68);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tavex
