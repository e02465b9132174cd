// The cups: target against a real cupsd of the test's own, with socket printers on loopback.
#include "printing/cups/cups_printer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/base/end_request.h"
#include "console/printer/printer.h"
#include "console/printer/printer_devices.h"
#include "console/testing/fatal_code.h"
#include "console/testing/loopback.h"
#include "console/testing/pdf_words.h"
#include "console/testing/print_case.h"
#include "console/testing/scoped_env.h"
#include "console/testing/temp_dir.h"
#include "printing/cups/printer_listing.h"
#include "printing/cups/testing/capture_printer.h"
#include "printing/cups/testing/private_cupsd.h"

namespace tavex {
namespace {

using testing::CapturePrinter;
using testing::CupsClientSetting;
using testing::FatalCodeOf;
using testing::PrivateCupsd;
using Clock = std::chrono::steady_clock;

constexpr auto kJobWait = std::chrono::seconds(20);

// A channel's opener of the cups: target that `setting` names.
PrinterChannel::Opener CupsOpener(std::string setting) {
  return [setting = std::move(setting)] { return OpenCupsPrinter(setting); };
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
    TAVEX_REQUIRE_CUPSD(*server_);
    client_ = std::make_unique<CupsClientSetting>(server_->Server(), server_->folder());
  }
  void TearDown() override { client_.reset(); }

  static PrivateCupsd* server_;
  std::unique_ptr<CupsClientSetting> client_;
};

PrivateCupsd* CupsPrinterTest::server_ = nullptr;

struct RawCase {
  const char* queue;
  const char* ppd;  // "" for a raw queue
  const char* setting_tail;
};

void PrintTo(const RawCase& c, std::ostream* os) {
  *os << c.queue;
}

class CupsRawTest : public CupsPrinterTest, public ::testing::WithParamInterface<RawCase> {};

// The printer behind the queue receives exactly the channel's bytes, in one job named after
// the record.
TEST_P(CupsRawTest, PrinterReceivesTheExactJob) {
  const RawCase& c = GetParam();
  CapturePrinter printer;
  server_->AddQueue(c.queue, printer.DeviceUri(), c.ppd);
  PrinterChannel channel(CupsOpener(std::string(c.queue) + c.setting_tail));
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
                                           RawCase{"forced_pcl", "pdf_printer.ppd", "?format=pcl"},
                                           // A name that must be encoded in the address.
                                           RawCase{"per%cent", "", ""}),
                         [](const auto& info) {
                           std::string name = info.param.queue;
                           std::replace(name.begin(), name.end(), '%', '_');
                           return name;
                         });

using testing::PdfWord;

// The words of a PDF as pdftotext -bbox places them, in reading order.
std::vector<PdfWord> WordsOf(const std::string& pdf, const std::filesystem::path& folder) {
  const auto file = folder / "received.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::vector<PdfWord> words;
  for (const auto& page : testing::PdfWordsOfPages(file)) {
    words.insert(words.end(), page.begin(), page.end());
  }
  return words;
}

struct PdfCase {
  const char* queue;
  const char* ppd;
  const char* envelope;  // TAVEX_ENVELOPE; "" for unset
  const char* setting_tail;
  const char* media;
};

void PrintTo(const PdfCase& c, std::ostream* os) {
  *os << c.queue;
}

class CupsPdfTest : public CupsPrinterTest, public ::testing::WithParamInterface<PdfCase> {};

// A printer without PCL gets the envelope drawn as a PDF: the record's five lines where the
// PCL job puts them (40 columns of 3 points from the 1/5 inch margin, a line every 12 points
// from the first baseline after one empty line), on the envelope media, landscape.
TEST_P(CupsPdfTest, PrinterReceivesTheDrawnEnvelope) {
  if (!CanDrawEnvelopes()) GTEST_SKIP() << "built without the drawing";
  const PdfCase& c = GetParam();
  if (*c.envelope) setenv("TAVEX_ENVELOPE", c.envelope, 1);
  CapturePrinter printer;
  server_->AddQueue(c.queue, printer.DeviceUri(), c.ppd);
  PrinterChannel channel(CupsOpener(std::string(c.queue) + c.setting_tail));
  PrintEnvelopeJob(channel, "Ms A. Jones");
  unsetenv("TAVEX_ENVELOPE");

  const auto pdf = printer.NextJob(kJobWait);
  ASSERT_TRUE(pdf.has_value());
  ASSERT_TRUE(pdf->starts_with("%PDF-")) << pdf->substr(0, 40);
  const std::vector<PdfWord> words = WordsOf(*pdf, server_->folder());
  const char* const firsts[] = {"Ms", "12", "Upton", "Kent", "CT1"};
  std::size_t at = 0;
  for (int line = 0; line < 5; ++line) {
    while (at < words.size() && words[at].text != firsts[line]) ++at;
    ASSERT_LT(at, words.size()) << firsts[line] << " missing or out of order";
    EXPECT_NEAR(words[at].x_min, 14.4 + 40 * 3, 0.5) << firsts[line];
    // The word's box ends a few points below its baseline.
    EXPECT_GE(words[at].y_max, 81 + 12 * line) << firsts[line];
    EXPECT_LE(words[at].y_max, 81 + 12 * line + 4) << firsts[line];
  }
  const auto jobs = server_->Jobs(c.queue);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "Ms A. Jones");
  EXPECT_EQ(jobs[0].format, "application/pdf");
  EXPECT_EQ(jobs[0].media, c.media);
  EXPECT_EQ(jobs[0].orientation, 4);  // landscape
}

INSTANTIATE_TEST_SUITE_P(
    Queues, CupsPdfTest,
    ::testing::Values(PdfCase{"driverless", "pdf_printer.ppd", "", "", "na_number-10_4.125x9.5in"},
                      PdfCase{"dl", "pdf_printer.ppd", "dl", "", "iso_dl_110x220mm"},
                      // A raw queue passes the PDF on as it is.
                      PdfCase{"forced_pdf", "", "", "?format=pdf", "na_number-10_4.125x9.5in"}),
    [](const auto& info) { return std::string(info.param.queue); });

// The drawing a PDF queue prints counts columns by the rule of tavex.conf's section for the
// queue: 40 columns of 1/10 in (7.2 pt) from the 1/5 inch margin with tenth, 3 pt without. Its
// page stays the envelope whatever the section's page: the job asks for the envelope's media.
TEST_F(CupsPrinterTest, APdfQueueDrawsByTheColumnRuleOfItsSection) {
  if (!CanDrawEnvelopes()) GTEST_SKIP() << "built without the drawing";
  testing::TempDir config{"tavex-cups-config"};
  config.Write("tavex/tavex.conf",
               "[printer cups:tenth]\ncolumns = tenth\npage = letter\nfeed = edge\n");
  const testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  for (const auto& [queue, left] :
       {std::pair{"tenth", 14.4 + 40 * 7.2}, std::pair{"face", 14.4 + 40 * 3.0}}) {
    CapturePrinter printer;
    server_->AddQueue(queue, printer.DeviceUri(), "pdf_printer.ppd");
    PrinterChannel channel(CupsOpener(queue));
    PrintEnvelopeJob(channel, "Ms A. Jones");
    const auto pdf = printer.NextJob(kJobWait);
    ASSERT_TRUE(pdf.has_value()) << queue;
    const std::vector<PdfWord> words = WordsOf(*pdf, server_->folder());
    const auto ms =
        std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == "Ms"; });
    ASSERT_NE(ms, words.end()) << queue;
    EXPECT_NEAR(ms->x_min, left, 0.5) << queue;
    const auto jobs = server_->Jobs(queue);
    ASSERT_EQ(jobs.size(), 1u) << queue;
    EXPECT_EQ(jobs[0].media, "na_number-10_4.125x9.5in") << queue;
  }
}

TEST_F(CupsPrinterTest, TheDefaultDestinationWhenNoQueueIsNamed) {
  CapturePrinter printer;
  server_->AddQueue("office", printer.DeviceUri());
  server_->SetDefault("office");
  PrinterChannel channel(CupsOpener(""));
  PrintEnvelopeJob(channel, "Ms A. Jones");
  EXPECT_EQ(printer.NextJob(kJobWait), EnvelopeBytes("Ms A. Jones"));
}

TEST_F(CupsPrinterTest, AJobWithoutResetPrintsWhenTheChannelCloses) {
  CapturePrinter printer;
  server_->AddQueue("unfinished", printer.DeviceUri());
  PrinterChannel channel(CupsOpener("unfinished"));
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
  PrinterChannel channel(CupsOpener("paused"));
  EXPECT_EQ(FatalCodeOf([&] { PrintEnvelopeJob(channel, "Ms A. Jones"); }), 0);
  ASSERT_EQ(server_->Jobs("paused").size(), 1u);
}

// The server refuses the second job: the queue's quota is one kilobyte an hour, and the
// first job used it up.
TEST_F(CupsPrinterTest, ARefusedJobIsADeviceFault) {
  CapturePrinter printer;
  server_->AddQueue("quota", printer.DeviceUri());
  server_->SetOption("quota", "job-quota-period=3600");
  server_->SetOption("quota", "job-k-limit=1");
  PrinterChannel channel(CupsOpener("quota"));
  EXPECT_EQ(FatalCodeOf([&] { PrintEnvelopeJob(channel, "Ms A. Jones"); }), 0);
  // The second job ends inside a piece that goes on with the start of a third.
  EXPECT_EQ(FatalCodeOf([&] {
              channel.PrintText(
                  "Mr B. Smith\x1b"
                  "EMs C");
            }),
            25);
  channel.Close();
  EXPECT_EQ(server_->Jobs("quota").size(), 1u);
  // After the fault nothing more was sent: not the third job's start at the close.
  EXPECT_EQ(server_->CountRequests("quota", "Print-Job"), 2);
}

struct FaultCase {
  const char* what;
  const char* setting;
  int code;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.what;
}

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
  PrinterChannel channel(CupsOpener(c.setting));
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
                         [](const auto& info) { return testing::CaseName(info.param.what); });

// What a listing of the printers is made from: every queue, the form its envelopes take,
// which one is the default and which reject jobs.
TEST_F(CupsPrinterTest, ListsTheQueuesWithTheirFormats) {
  CapturePrinter printer;
  server_->AddQueue("list_raw", printer.DeviceUri());
  server_->AddQueue("list_laserjet", printer.DeviceUri(), "pcl_printer.ppd");
  server_->AddQueue("list_pdf", printer.DeviceUri(), "pdf_printer.ppd");
  server_->RejectJobs("list_pdf");
  server_->SetDefault("list_laserjet");
  const CupsListing listing = ListCupsQueues();
  EXPECT_EQ(listing.server, server_->Server());
  EXPECT_EQ(listing.problem, "");
  auto find = [&](const std::string& name) -> const CupsQueue* {
    for (const CupsQueue& queue : listing.queues) {
      if (queue.name == name) return &queue;
    }
    return nullptr;
  };
  const CupsQueue* raw = find("list_raw");
  const CupsQueue* laserjet = find("list_laserjet");
  const CupsQueue* pdf = find("list_pdf");
  ASSERT_TRUE(raw && laserjet && pdf);
  EXPECT_EQ(raw->format, CupsFormat::kPcl);
  EXPECT_EQ(laserjet->format, CupsFormat::kPcl);
  EXPECT_EQ(laserjet->make_and_model, "TAVEX Test LaserJet PCL 5");
  EXPECT_EQ(pdf->format, CupsFormat::kPdf);
  EXPECT_TRUE(laserjet->is_default);
  EXPECT_FALSE(raw->is_default);
  EXPECT_FALSE(pdf->accepting);
  EXPECT_TRUE(raw->accepting);
}

struct CheckCase {
  const char* setting;
  bool ready;
  std::string words;  // what the sentence says, with SERVER for the server's address
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << "cups:" << testing::ShownBytes(c.setting);
}

class CupsCheckTest : public CupsPrinterTest, public ::testing::WithParamInterface<CheckCase> {};

// What tavex --check says of each setting: the queue tried and why it fails, or what its
// envelopes become.
TEST_P(CupsCheckTest, SaysWhichQueueAndWhy) {
  const CheckCase& c = GetParam();
  CapturePrinter printer;
  server_->AddQueue("check_lj", printer.DeviceUri(), "pcl_printer.ppd");
  server_->AddQueue("check_closed", printer.DeviceUri());
  server_->RejectJobs("check_closed");
  if (c.setting == std::string("")) server_->SetDefault("check_lj");
  std::string words = c.words;
  if (const auto at = words.find("SERVER"); at != std::string::npos) {
    words.replace(at, 6, server_->Server());
  }
  const CupsCheck check = CheckCupsSetting(c.setting);
  EXPECT_EQ(check.ready, c.ready) << check.words;
  EXPECT_EQ(check.words, words);
  EXPECT_FALSE(printer.NextJob(std::chrono::milliseconds(100)).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CupsCheckTest,
    ::testing::Values(
        CheckCase{"check_lj", true,
                  "queue check_lj at SERVER (TAVEX Test LaserJet PCL 5) takes jobs; envelopes "
                  "go to it as the PCL job itself"},
        CheckCase{"", true,
                  "queue check_lj, the default, at SERVER (TAVEX Test LaserJet PCL 5) takes "
                  "jobs; envelopes go to it as the PCL job itself"},
        CheckCase{"nosuch", false,
                  "the CUPS server at SERVER has no queue nosuch (tavex --printers lists its "
                  "queues)"},
        CheckCase{"check_closed", false,
                  "queue check_closed at SERVER is not accepting jobs (cupsaccept check_closed "
                  "lets it)"},
        CheckCase{"check_lj?format=ps", false,
                  "cups:check_lj?format=ps names no queue: a queue's name has no blank, /, #, ? "
                  "or quote, and ?format= takes pcl or pdf"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(CupsServerFaultTest, ACheckWithoutAServerOrADefaultSaysSo) {
  PrivateCupsd server;
  TAVEX_REQUIRE_CUPSD(server);
  CupsClientSetting client(server.Server(), server.folder());
  EXPECT_EQ(CheckCupsSetting("").words,
            "no default destination is set at " + server.Server() +
                " (lpadmin -d QUEUE sets one for everyone, lpoptions -d QUEUE for you)");
  server.Stop();
  EXPECT_EQ(CheckCupsSetting("lj").words, "no CUPS server answers at " + server.Server());
}

TEST(CupsServerFaultTest, AListingWithoutAServerSaysSo) {
  const int port = testing::FreeLoopbackPort();
  CupsClientSetting client("127.0.0.1:" + std::to_string(port), "/nonexistent");
  const CupsListing listing = ListCupsQueues();
  EXPECT_EQ(listing.server, "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(listing.problem, "no CUPS server answers there");
  EXPECT_TRUE(listing.queues.empty());
}

TEST_F(CupsPrinterTest, AnEnvelopeSizeThatDoesNotExistIsUnavailable) {
  CapturePrinter printer;
  server_->AddQueue("sized", printer.DeviceUri(), "pdf_printer.ppd");
  setenv("TAVEX_ENVELOPE", "no11", 1);
  PrinterChannel channel(CupsOpener("sized"));
  EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); }), 68);
  unsetenv("TAVEX_ENVELOPE");
}

// Without the private server's address libcups would try the machine's own.
TEST(CupsServerFaultTest, NoServerIsDeviceUnavailable) {
  const int port = testing::FreeLoopbackPort();
  CupsClientSetting client("127.0.0.1:" + std::to_string(port), "/nonexistent");
  PrinterChannel channel(CupsOpener("office"));
  const auto start = Clock::now();
  EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); }), 68);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// Printing to the queue "office" with the printer timeout cut to `timeout`: Device timeout
// once that has passed, and long before the usual one.
void ExpectTimeoutAfter(std::chrono::milliseconds timeout) {
  SetPrinterTimeoutForTests(timeout);
  PrinterChannel channel(CupsOpener("office"));
  const auto start = Clock::now();
  EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); }), 24);
  const auto took = Clock::now() - start;
  SetPrinterTimeoutForTests(kPrinterTimeout);
  EXPECT_GE(took, timeout);
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A server that takes the request and never answers: the report after the printer timeout.
TEST(CupsServerFaultTest, AServerThatNeverAnswersTimesOut) {
  CapturePrinter silent;
  CupsClientSetting client("127.0.0.1:" + std::to_string(silent.port()), "/nonexistent");
  ExpectTimeoutAfter(std::chrono::milliseconds(500));
}

// A server whose queue of connections is full: the kernel drops the connect, as for a host
// that does not answer.
TEST(CupsServerFaultTest, AServerThatTakesNoConnectionTimesOut) {
  const testing::LoopbackSocket listener = testing::ListenOnLoopback(0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(listener.port));
  std::vector<int> waiting;  // connected, never accepted: they fill the queue
  for (int i = 0; i < 4; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    waiting.push_back(fd);
  }
  CupsClientSetting client("127.0.0.1:" + std::to_string(listener.port), "/nonexistent");
  ExpectTimeoutAfter(std::chrono::milliseconds(700));
  for (const int fd : waiting) close(fd);
  close(listener.fd);
}

// A server on loopback that reads up to `reads` bytes of each request, writes `answer` (when
// there is one) and hangs up, until it goes out of scope.
class HangingUpServer {
 public:
  HangingUpServer(std::size_t reads, std::string answer)
      : listener_(testing::ListenOnLoopback(8)), reads_(reads), answer_(std::move(answer)) {
    server_ = std::thread([this] {
      std::vector<char> some(reads_);
      while (!stop_) {
        pollfd p{listener_.fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept(listener_.fd, nullptr, nullptr);
        if (fd < 0) continue;
        const ssize_t got = read(fd, some.data(), some.size());
        if (got > 0 && !answer_.empty()) {
          [[maybe_unused]] const ssize_t sent = write(fd, answer_.data(), answer_.size());
        }
        close(fd);
      }
    });
  }
  ~HangingUpServer() {
    stop_ = true;
    server_.join();
    close(listener_.fd);
  }
  HangingUpServer(const HangingUpServer&) = delete;
  HangingUpServer& operator=(const HangingUpServer&) = delete;
  std::string at() const { return "127.0.0.1:" + std::to_string(listener_.port); }

 private:
  const testing::LoopbackSocket listener_;
  const std::size_t reads_;
  const std::string answer_;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

// A server that hangs up on every request, as one that crashes would.
TEST(CupsServerFaultTest, AServerThatHangsUpIsReported) {
  int code = 0;
  {
    HangingUpServer server(64, "");
    CupsClientSetting client(server.at(), "/nonexistent");
    PrinterChannel channel(CupsOpener("office"));
    const auto start = Clock::now();
    code = FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(code, 25);
}

// A server that answers every request with what is no IPP: each fault is told as such, never
// in libcups's words "Success", and a job sent there is a fault.
TEST(CupsServerFaultTest, AServerThatAnswersGarbageIsAFault) {
  struct Case {
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {"bytes", std::string("\0\1 garbage garbage\r\n\r\n", 23)},
      {"http that is no ipp",
       "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
       "Content-Length: 9\r\n\r\nnot ipp!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HangingUpServer server(4096, c.answer);
    const std::string at = server.at();
    CupsClientSetting client(at, "/nonexistent");
    const CupsCheck check = CheckCupsSetting("office");
    EXPECT_FALSE(check.ready);
    EXPECT_EQ(check.words, "what answers at " + at +
                               " about queue office gives no answer that reads as a CUPS "
                               "server's (IPP)");
    EXPECT_EQ(ListCupsQueues().problem,
              "what answers there gives no answer that reads as a CUPS server's (IPP)");
    PrinterChannel channel(CupsOpener("office"));
    EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); }), 25);
  }
}

// SIGTERM while the server keeps the program waiting: it ends as asked, at once, unreported.
TEST(CupsServerFaultTest, AnEndRequestedWhileWaitingEndsTheProgram) {
  CapturePrinter silent;
  CupsClientSetting client("127.0.0.1:" + std::to_string(silent.port()), "/nonexistent");
  PrinterChannel channel(CupsOpener("office"));
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RequestEnd();
  });
  const auto start = Clock::now();
  EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("Ms A. Jones"); }), -1);  // a normal end
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  signaller.join();
  ForgetEndRequests();
}

// The server goes away between the first byte and the end of the job.
TEST(CupsServerFaultTest, AServerGoneBeforeTheJobEndsIsReported) {
  PrivateCupsd server;
  TAVEX_REQUIRE_CUPSD(server);
  CupsClientSetting client(server.Server(), server.folder());
  CapturePrinter printer;
  server.AddQueue("office", printer.DeviceUri());
  PrinterChannel channel(CupsOpener("office"));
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
