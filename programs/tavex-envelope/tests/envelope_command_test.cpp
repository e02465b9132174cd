#include "programs/tavex-envelope/envelope_command.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/testing/command_output.h"
#include "console/testing/non_regular_files.h"
#include "console/testing/pdf_words.h"
#include "console/testing/peak_memory.h"
#include "console/testing/print_case.h"
#include "console/testing/scoped_env.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1b";
const std::string kJob = kEsc + "(s0P\r\n" + kEsc + "(s3T\r\n" + kEsc + "&l1O\r\n" + kEsc +
                         "&a 10 L\r\nANN\r\n\r\n\r\n\r\n\r\n" + kEsc + "&l2X\r\n" + kEsc +
                         "&l0H\r\n" + kEsc + "E\r\n";

class EnvelopeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "job.pcl", std::ios::binary) << kJob;
    std::ofstream(dir_ / "empty.pcl", std::ios::binary) << kEsc + "E\r\n";
  }

  // Runs the command with {dir} in args standing for the test's folder.
  int Run(std::vector<std::string> args) {
    for (auto& a : args) {
      if (const auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir_.string());
    }
    out_.str("");
    err_.str("");
    return RunEnvelopeCommand(args, out_, err_);
  }

  std::string Head(const std::string& name, std::size_t n) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    return head;
  }

  // How many pixels of a PNG differ from its first.
  int PixelsUnlikeTheFirst(const std::string& name) const {
    cairo_surface_t* image = cairo_image_surface_create_from_png((dir_ / name).c_str());
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    int unlike = 0;
    for (int y = 0; data != nullptr && y < cairo_image_surface_get_height(image); ++y) {
      for (int x = 0; x < cairo_image_surface_get_width(image); ++x) {
        unlike += *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) !=
                  *reinterpret_cast<const std::uint32_t*>(data);
      }
    }
    cairo_surface_destroy(image);
    return unlike;
  }

  testing::TempDir temp_{"tavex-envelope"};
  fs::path dir_ = temp_.path();
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(EnvelopeCommandTest, RefusesWrongArgumentsWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {{}, "no job named"},
      {{"{dir}/job.pcl"}, "no output named"},
      {{"{dir}/job.pcl", "-o"}, "-o needs a file name"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.txt"}, "must end in .pdf or .png"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.png", "--dpi", "5"}, "--dpi takes a whole number"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.png", "--dpi", "12x"}, "--dpi takes a whole number"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.pdf", "--envelope", "huge"}, "no envelope size"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.pdf", "--shiny"}, "unknown option --shiny"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.pdf", "--columns", "wide"}, "--columns takes face or"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.pdf", "--columns"}, "--columns needs face or tenth"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.pdf", "--page", "legal"},
       "--page takes envelope, letter"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.pdf", "--page"}, "--page needs envelope, letter or a4"},
      {{"{dir}/job.pcl", "-o", "{dir}/out.pdf", "--feed", "left"}, "--feed takes centre or edge"},
      {{"{dir}/job.pcl", "{dir}/job.pcl", "-o", "{dir}/out.pdf"}, "one job at a time"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), kEnvelopeBadUsage) << c.error;
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("--help"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.pdf"));
}

TEST_F(EnvelopeCommandTest, HelpGoesToStandardOutput) {
  EXPECT_EQ(Run({"--help"}), kEnvelopeOk);
  EXPECT_NE(out_.str().find("Usage: tavex-envelope JOB.pcl -o OUT.pdf|OUT.png"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(EnvelopeCommandTest, UnreadableJobsAndUnwritableOutputsAreStatusOne) {
  EXPECT_EQ(Run({"{dir}/missing.pcl", "-o", "{dir}/out.pdf"}), kEnvelopeFailed);
  EXPECT_EQ(err_.str(), "tavex-envelope: cannot read " + (dir_ / "missing.pcl").string() +
                            ": No such file or directory\n");
  // A file that says it is larger than any job is refused before it is read.
  std::ofstream(dir_ / "large.pcl", std::ios::binary) << kJob;
  fs::resize_file(dir_ / "large.pcl", (16 << 20) + 1);
  EXPECT_EQ(Run({"{dir}/large.pcl", "-o", "{dir}/out.pdf"}), kEnvelopeFailed);
  EXPECT_NE(err_.str().find("larger than 16 MiB"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"{dir}/job.pcl", "-o", "{dir}/no/such/folder/out.pdf"}), kEnvelopeFailed);
  EXPECT_NE(err_.str().find("cannot write " + (dir_ / "no/such/folder/out.pdf").string()),
            std::string::npos)
      << err_.str();
}

using testing::PrintTo;

class EnvelopeJobNotAFileTest : public EnvelopeCommandTest,
                                public ::testing::WithParamInterface<testing::NonRegularFile> {};

// A FIFO would wait for a writer for ever and /dev/zero never ends: refused before a byte is
// read, and no output made.
TEST_P(EnvelopeJobNotAFileTest, IsRefusedAtOnce) {
  MakeNonRegular(GetParam(), (dir_ / "job.prn").string());
  EXPECT_EQ(Run({"{dir}/job.prn", "-o", "{dir}/out.pdf"}), kEnvelopeFailed);
  EXPECT_EQ(err_.str(), "tavex-envelope: cannot read " + (dir_ / "job.prn").string() + ": " +
                            GetParam().words + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.pdf"));
}

INSTANTIATE_TEST_SUITE_P(EnvelopeCommand, EnvelopeJobNotAFileTest,
                         ::testing::ValuesIn(testing::NonRegularFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Many pages, in one job or in many: each is drawn and dropped, so memory does not grow with
// them (one page's PclPage held per page cost about 1.8 KiB, 350 MiB here); a PDF holds the
// first kMostPdfPages.
TEST_F(EnvelopeCommandTest, ManyPagesAreDrawnInMemoryThatDoesNotGrowWithThem) {
  struct Case {
    const char* name;
    std::string page;
    std::size_t pages;
  };
  const Case cases[] = {
      {"form feeds", "A\r\f", 200000},  // CR: a form feed keeps the column
      {"jobs", "A" + kEsc + "E", 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream job(dir_ / "many.pcl", std::ios::binary);
      for (std::size_t i = 0; i < c.pages; ++i) job << c.page;
    }
    for (const char* out : {"many.pdf", "many.png"}) {
      int status = -1;
      EXPECT_LT(
          testing::PeakMemoryGrowthKiB([&] {
            status = Run({"{dir}/many.pcl", "--dpi", "30", "-o", std::string("{dir}/") + out});
          }),
          64 << 10)
          << out;  // KiB
      ASSERT_EQ(status, kEnvelopeOk) << err_.str();
      if (std::string(out) == "many.pdf") {
        EXPECT_EQ(err_.str(), "tavex-envelope: " + (dir_ / "many.pcl").string() +
                                  " has 200000 pages; the PDF holds the first 10000\n");
      }
    }
    EXPECT_EQ(err_.str(), "tavex-envelope: " + (dir_ / "many.pcl").string() +
                              " has 200000 pages; the PNG shows the first\n");
    const auto info = testing::RunCommand("pdfinfo " + (dir_ / "many.pdf").string());
    ASSERT_EQ(info.status, 0);
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +10000\n"))) << info.out;
  }
}

// What comes on standard input is read as it comes, a pipe included.
TEST_F(EnvelopeCommandTest, ReadsTheJobFromStandardInput) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], kJob.data(), kJob.size()), static_cast<ssize_t>(kJob.size()));
  close(pipe_fds[1]);
  const int saved = dup(STDIN_FILENO);
  dup2(pipe_fds[0], STDIN_FILENO);
  close(pipe_fds[0]);
  const int status = Run({"-", "-o", "{dir}/in.pdf"});
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(status, kEnvelopeOk) << err_.str();
  EXPECT_EQ(Head("in.pdf", 5), "%PDF-");
}

// SIGTERM while the job is read from a pipe that gives nothing: the command ends at once,
// by the signal, and leaves no output and no temporary behind.
TEST_F(EnvelopeCommandTest, AnEndAskedWhileWaitingForTheJobLeavesNothing) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved = dup(STDIN_FILENO);
  dup2(pipe_fds[0], STDIN_FILENO);
  const pthread_t reader = pthread_self();
  std::thread signaller([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(reader, SIGTERM);
  });
  const auto started = std::chrono::steady_clock::now();
  const int status = Run({"-", "-o", "{dir}/out.pdf"});
  const auto took = std::chrono::steady_clock::now() - started;
  signaller.join();
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_EQ(status, 128 + SIGTERM) << err_.str();
  EXPECT_LT(took, std::chrono::seconds(1));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.pcl", "job.pcl"}));
}

TEST_F(EnvelopeCommandTest, DrawsAPdfOrAPng) {
  EXPECT_EQ(Run({"{dir}/job.pcl", "-o", "{dir}/out.pdf"}), kEnvelopeOk) << err_.str();
  EXPECT_EQ(Head("out.pdf", 5), "%PDF-");
  EXPECT_EQ(Run({"{dir}/job.pcl", "--dpi", "72", "-o", "{dir}/out.png", "--envelope", "dl"}),
            kEnvelopeOk)
      << err_.str();
  EXPECT_EQ(Head("out.png", 4), "\x89PNG");
  // The width in the PNG's header: DL is 220 mm, 624 pixels at 72 dpi.
  const std::string header = Head("out.png", 24);
  const unsigned width =
      (static_cast<unsigned char>(header[18]) << 8) | static_cast<unsigned char>(header[19]);
  EXPECT_EQ(width, 624u);
  EXPECT_EQ(err_.str(), "");
  // Nothing but the job, its drawings and the other fixture.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.pcl", "job.pcl", "out.pdf", "out.png"}));
}

TEST_F(EnvelopeCommandTest, SaysWhatWasNotDrawnAndWhenNothingPrints) {
  EXPECT_EQ(Run({"{dir}/job.pcl", "--notes", "-o", "{dir}/out.pdf"}), kEnvelopeOk);
  EXPECT_NE(err_.str().find("ESC &l2X: not acted on"), std::string::npos) << err_.str();
  // And what the picture assumes, in its caption's words.
  for (const char* line : {"job.pcl: envelope 1: Face: Courier 10 pitch, drawn in Liberation Mono",
                           "job.pcl: envelope 1: Columns of ESC & a # L: the HMI of the font",
                           "job.pcl: envelope 1: Paper: the page is the envelope"}) {
    EXPECT_NE(err_.str().find(line), std::string::npos) << line << "\n" << err_.str();
  }
  EXPECT_EQ(Run({"{dir}/empty.pcl", "-o", "{dir}/out.pdf"}), kEnvelopeOk);
  EXPECT_NE(err_.str().find("prints nothing"), std::string::npos) << err_.str();
  EXPECT_EQ(Head("out.pdf", 5), "%PDF-");
}

// A job that prints nothing is drawn as a blank envelope, with or without its outline.
TEST_F(EnvelopeCommandTest, ABlankEnvelopeKeepsTheOutlineChoice) {
  EXPECT_EQ(Run({"{dir}/empty.pcl", "--dpi", "50", "-o", "{dir}/outlined.png"}), kEnvelopeOk);
  EXPECT_EQ(Run({"{dir}/empty.pcl", "--dpi", "50", "--no-outline", "-o", "{dir}/bare.png"}),
            kEnvelopeOk);
  EXPECT_GT(PixelsUnlikeTheFirst("outlined.png"), 0);
  EXPECT_EQ(PixelsUnlikeTheFirst("bare.png"), 0);
}

// --columns, else the section of tavex.conf for the printer TAVEX_LPT1 names, else the face's
// blank. CG Times 12 point at column 10, from the landscape logical page's edge 0.2 in
// (14.4 pt) in: 30 pt more at its blank of 3 pt, 72 pt at 1/10 in.
struct ColumnsCase {
  const char* name;
  const char* option;  // the value of --columns; nullptr: none given
  const char* lpt1;    // nullptr: unset
  double left;         // points
  const char* caption;
};
using testing::PrintTo;

// tavex.conf holding `settings`, found through XDG_CONFIG_HOME, and TAVEX_LPT1 naming `lpt1`
// (nullptr: unset), while it lives.
class PrinterSections {
 public:
  PrinterSections(const fs::path& dir, const std::string& settings, const char* lpt1)
      : xdg_("XDG_CONFIG_HOME", Written(dir / "config", settings)),
        lpt1_("TAVEX_LPT1", lpt1 ? std::optional<std::string>(lpt1) : std::nullopt) {}

 private:
  static std::string Written(const fs::path& config, const std::string& settings) {
    fs::create_directories(config / "tavex");
    std::ofstream(config / "tavex" / "tavex.conf") << settings;
    return config.string();
  }
  testing::ScopedEnv xdg_, lpt1_;
};

class EnvelopeColumnsTest : public EnvelopeCommandTest,
                            public ::testing::WithParamInterface<ColumnsCase> {};

TEST_P(EnvelopeColumnsTest, TheMarginCountsColumnsByTheRuleChosen) {
  const ColumnsCase& c = GetParam();
  const PrinterSections sections(
      dir_, "[printer file:tenth.pcl]\ncolumns = tenth\n[printer file:face.pcl]\ncolumns = face\n",
      c.lpt1);
  std::ofstream(dir_ / "times.pcl", std::ios::binary) << kEsc + "(s1P\r\n" + kEsc + "(s4101T\r\n" +
                                                             kEsc + "&l1O\r\n" + kEsc +
                                                             "&a 10 L\r\nANN\r\n" + kEsc + "E\r\n";
  std::vector<std::string> args = {"{dir}/times.pcl", "-o", "{dir}/out.pdf"};
  if (c.option) args.insert(args.end(), {"--columns", c.option});
  ASSERT_EQ(Run(args), kEnvelopeOk) << err_.str();
  testing::ExpectWordOnOnePage(dir_ / "out.pdf", "ANN", c.left, 0.5, c.caption);
}

constexpr const char* kFace = "the width of its blank";
constexpr const char* kTenth = "1/10 in each";

INSTANTIATE_TEST_SUITE_P(
    Rules, EnvelopeColumnsTest,
    ::testing::Values(ColumnsCase{"NothingChosen", nullptr, nullptr, 44.4, kFace},
                      ColumnsCase{"Tenth", "tenth", nullptr, 86.4, kTenth},
                      ColumnsCase{"FaceOverTheSection", "face", "file:tenth.pcl", 44.4, kFace},
                      ColumnsCase{"TheSectionOfTavexLpt1", nullptr, "file:tenth.pcl", 86.4, kTenth},
                      ColumnsCase{"AnotherPrintersSection", nullptr, "file:other.pcl", 44.4,
                                  kFace}),
    [](const auto& info) { return std::string(info.param.name); });

// --page and --feed, else the section of tavex.conf for the printer TAVEX_LPT1 names, else the
// envelope as the page. Courier at column 40 is 14.4 + 40 x 7.2 = 302.4 pt from the envelope's
// left edge when the envelope is the page; the No. 10 envelope lies 792 - 684 = 108 pt from the
// left of Letter's landscape page and 841.89 - 684 = 157.89 pt from A4's, each with its
// leading edge.
struct PaperOptionCase {
  const char* name;
  std::vector<std::string> options;
  const char* lpt1;  // nullptr: unset
  double left;       // points
  const char* caption;
};

class EnvelopePaperTest : public EnvelopeCommandTest,
                          public ::testing::WithParamInterface<PaperOptionCase> {};

TEST_P(EnvelopePaperTest, TheEnvelopeLiesOnThePageChosen) {
  const PaperOptionCase& c = GetParam();
  const PrinterSections sections(dir_, "[printer file:a4.pcl]\npage = a4\nfeed = edge\n", c.lpt1);
  std::ofstream(dir_ / "ann.pcl", std::ios::binary)
      << kEsc + "&l1O\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + kEsc + "&a 40 L\r\nANN\r\n" + kEsc + "E\r\n";
  std::vector<std::string> args = {"{dir}/ann.pcl", "-o", "{dir}/out.pdf"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  ASSERT_EQ(Run(args), kEnvelopeOk) << err_.str();
  testing::ExpectWordOnOnePage(dir_ / "out.pdf", "ANN", c.left, 0.3, c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, EnvelopePaperTest,
    ::testing::Values(
        PaperOptionCase{"NothingChosen", {}, nullptr, 302.4, "the page is the envelope"},
        PaperOptionCase{"LetterEdgeFed",
                        {"--page", "letter", "--feed", "edge"},
                        nullptr,
                        302.4 - 108,
                        "Letter (8 1/2 x 11 in), the page the printer lays out"},
        PaperOptionCase{
            "TheSectionOfTavexLpt1", {}, "file:a4.pcl", 302.4 - 157.89, "A4 (210 x 297 mm)"},
        PaperOptionCase{"TheOptionOverTheSection",
                        {"--page", "envelope"},
                        "file:a4.pcl",
                        302.4,
                        "the page is the envelope"},
        PaperOptionCase{
            "AnotherPrintersSection", {}, "file:other.pcl", 302.4, "the page is the envelope"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
