// A mailing through a CUPS queue of a private cupsd: one CUPS job named after the mailing, with
// every envelope or sheet in it, to a PCL queue as the jobs themselves and to a PDF queue as
// one PDF of a page each.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "console/testing/command_output.h"
#include "console/testing/temp_dir.h"
#include "mailing/mailing_run.h"
#include "printing/cups/testing/capture_printer.h"
#include "printing/cups/testing/private_cupsd.h"
#include "printing/envelope_job/envelope.h"
#include "printing/printers.h"

namespace tavex {
namespace {

using testing::CapturePrinter;
using testing::CupsClientSetting;
using testing::PrivateCupsd;

constexpr auto kJobWait = std::chrono::seconds(20);

struct QueueCase {
  const char* name;
  const char* ppd;
  MailKind kind;
  int records;
  bool pdf;
  int pages;  // of the PDF the printer gets
  const char* media = "";
  int orientation = 0;  // 3 portrait, 4 landscape
};
void PrintTo(const QueueCase& c, std::ostream* out) {
  *out << c.name;
}

class MailingCupsTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(MailingCupsTest, OneJobForTheMailing) {
  const QueueCase& c = GetParam();
  PrivateCupsd server;
  TAVEX_REQUIRE_CUPSD(server);
  const PrinterModule* module = LoadedPrinterModule();
  if (!module || !module->cups_submit_mailing || (c.pdf && !module->pdf_start)) {
    GTEST_SKIP() << "this build cannot send or draw the mailing";
  }
  CapturePrinter printer;
  server.AddQueue(c.name, printer.DeviceUri(), c.ppd);
  const CupsClientSetting client(server.Server(), server.folder());

  tavex::testing::TempDir dir("tavex-mailing-cups");
  std::string names;
  for (int i = 1; i <= c.records; ++i) {
    names.append("N").append(std::to_string(i)).append(",1 ROAD,TOWN,,\r\n");
  }
  dir.Write("names.dat", names);
  dir.Write("env.dat", "PROPORTIONAL,2,10\r\n");
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  MailRequest r;
  r.kind = c.kind;
  r.names_path = dir.File("names.dat");
  r.env_path = dir.File("env.dat");
  r.target = std::string("cups:") + c.name;
  r.sheet = FindSheet(sheets, "Avery 5160");
  r.title = std::string("TAVEX mailing ") + c.name;
  const MailResult result = RunMailing(r);
  ASSERT_FALSE(result.fault) << result.fault_words;
  EXPECT_EQ(result.printed, c.records);

  const auto job = printer.NextJob(kJobWait);
  ASSERT_TRUE(job.has_value());
  const auto jobs = server.Jobs(c.name);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, r.title);
  if (!c.pdf) {
    std::string expected;
    for (int i = 1; i <= c.records; ++i) {
      std::string name = "N";
      name += std::to_string(i);
      expected += EnvelopeJob({name, "1 ROAD", "TOWN", "", ""}, {"PROPORTIONAL", 2, 10});
    }
    EXPECT_EQ(*job, expected);
    return;
  }
  ASSERT_TRUE(job->starts_with("%PDF-"));
  EXPECT_EQ(jobs[0].format, "application/pdf");
  EXPECT_EQ(jobs[0].media, c.media);
  EXPECT_EQ(jobs[0].orientation, c.orientation);
  std::ofstream(dir.File("got.pdf"), std::ios::binary) << *job;
  const std::string info = tavex::testing::CommandOutput("pdfinfo '" + dir.File("got.pdf") + "'");
  std::string pages = c.pages < 10 ? "Pages:           " : "Pages:          ";
  pages += std::to_string(c.pages);
  EXPECT_NE(info.find(pages), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(
    Queues, MailingCupsTest,
    ::testing::Values(QueueCase{"pcl_envelopes", "pcl_printer.ppd", MailKind::kEnvelopes, 3, false,
                                0},
                      QueueCase{"pdf_envelopes", "pdf_printer.ppd", MailKind::kEnvelopes, 3, true,
                                3, "na_number-10_4.125x9.5in", 4},
                      // 31 labels of 30 a sheet: two sheets, two pages.
                      QueueCase{"pdf_labels", "pdf_printer.ppd", MailKind::kLabels, 31, true, 2,
                                "na_letter_8.5x11in", 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
