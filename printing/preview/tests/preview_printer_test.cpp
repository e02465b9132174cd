#include "printing/preview/preview_printer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/printer/printer.h"
#include "console/testing/command_output.h"
#include "console/testing/fatal_code.h"
#include "console/testing/pdf_words.h"
#include "console/testing/peak_memory.h"
#include "console/testing/print_case.h"
#include "console/testing/scoped_env.h"
#include "console/testing/temp_dir.h"
#include "drawing/envelope_drawing.h"
#include "printing/printers.h"

namespace tavex {
namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1b";

std::string Job(const std::string& name) {
  return kEsc + "(s1P\r\n" + kEsc + "(s4101T\r\n" + kEsc + "&l1O\r\n\r\n" + kEsc + "&a 10 L\r\n" +
         name + "\r\n1 MAIN ST\r\n\r\n\r\n\r\n" + kEsc + "&l0H\r\n" + kEsc + "E\r\n";
}

using testing::FatalCodeOf;

class PreviewTest : public ::testing::Test {
 protected:
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static void Feed(PrinterDevice& device, const std::string& bytes) {
    device.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  testing::TempDir temp_{"tavex-preview"};
  fs::path dir_ = temp_.path();
};

bool StartsWith(const fs::path& file, const std::string& magic) {
  std::ifstream in(file, std::ios::binary);
  std::string head(magic.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return head == magic;
}

TEST_F(PreviewTest, EachJobBecomesAPdfAndAPngAtItsReset) {
  PreviewPrinter preview(dir_, DefaultEnvelope());
  const std::string job = Job("ANN");
  // In the pieces the printer channel hands over: the reset's last line finishes the job.
  Feed(preview, job.substr(0, job.size() - 3));
  EXPECT_TRUE(Files().empty());
  Feed(preview, job.substr(job.size() - 3));
  EXPECT_EQ(Files(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png"}));
  Feed(preview, Job("BOB"));
  preview.Close();
  EXPECT_EQ(Files(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png",
                                            "envelope-0002.pdf", "envelope-0002.png"}));
  EXPECT_TRUE(StartsWith(dir_ / "envelope-0002.pdf", "%PDF-"));
  EXPECT_TRUE(StartsWith(dir_ / "envelope-0002.png", "\x89PNG"));
}

// Thirteen empty lines above the address put its last two lines past the text area, on a
// second envelope: one PDF of two pages and a PNG for each, the second named -2.
TEST_F(PreviewTest, AJobOfTwoPagesGivesAPngForEach) {
  PreviewPrinter preview(dir_, DefaultEnvelope());
  std::string job = kEsc + "(s0P\r\n" + kEsc + "&l1O\r\n";
  for (int i = 0; i < 13; ++i) job += "\r\n";
  job += kEsc + "&a 10 L\r\nANN\r\n1 MAIN ST\r\nAPT 2\r\nSPRINGFIELD\r\nUSA\r\n";
  Feed(preview, job + kEsc + "&l0H\r\n" + kEsc + "E\r\n");
  preview.Close();
  EXPECT_EQ(Files(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png",
                                            "envelope-0001-2.png"}));
  EXPECT_TRUE(StartsWith(dir_ / "envelope-0001-2.png", "\x89PNG"));
  // A job of one page after it is numbered on from it.
  PreviewPrinter next(dir_, DefaultEnvelope());
  Feed(next, Job("BOB"));
  EXPECT_TRUE(fs::exists(dir_ / "envelope-0002.png"));
  EXPECT_FALSE(fs::exists(dir_ / "envelope-0002-2.png"));
}

// A job of a great many pages is held no more than a PDF holds of it (it was held whole, and
// 1.8 GB a million pages), and its pages before and after a piece's end stay one job.
TEST_F(PreviewTest, AJobOfManyPagesIsOnePdfOfTheFirstPagesItHolds) {
  PreviewPrinter preview(dir_, DefaultEnvelope());
  std::string pages;
  for (std::size_t i = 0; i < 2 * kMostPdfPages; ++i)
    pages += "A\r\f";  // CR: a form feed keeps the column
  EXPECT_LT(testing::PeakMemoryGrowthKiB([&] {
              for (int i = 0; i < 20; ++i) Feed(preview, pages);
            }),
            64 << 10);  // KiB
  Feed(preview, kEsc + "E");
  preview.Close();
  // A PNG for each of the first pages only.
  std::set<std::string> files = {"envelope-0001.pdf", "envelope-0001.png"};
  for (std::size_t page = 2; page <= kMostPreviewPngs; ++page) {
    files.insert("envelope-0001-" + std::to_string(page) + ".png");
  }
  EXPECT_EQ(Files(), files);
  const auto info = testing::RunCommand("pdfinfo " + (dir_ / "envelope-0001.pdf").string());
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Pages:           " + std::to_string(kMostPdfPages) + "\n"),
            std::string::npos)
      << info.out;
}

TEST_F(PreviewTest, NumbersOnFromWhatIsThere) {
  std::ofstream(dir_ / "envelope-0007.png") << "x";
  std::ofstream(dir_ / "envelope-0012.txt") << "x";  // not an envelope
  std::ofstream(dir_ / "envelope-3.pdf") << "x";     // not four digits
  EXPECT_EQ(NextEnvelopeNumber(dir_), 8);
  PreviewPrinter preview(dir_, DefaultEnvelope());
  Feed(preview, Job("ANN"));
  EXPECT_TRUE(fs::exists(dir_ / "envelope-0008.pdf"));
  EXPECT_TRUE(fs::exists(dir_ / "envelope-0008.png"));
}

TEST_F(PreviewTest, AJobWithoutItsResetIsDrawnWhenTheChannelCloses) {
  PreviewPrinter preview(dir_, DefaultEnvelope());
  const std::string job = Job("ANN");
  Feed(preview, job.substr(0, job.find(kEsc + "E")));
  EXPECT_TRUE(Files().empty());
  preview.Close();
  EXPECT_EQ(Files(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png"}));
}

TEST_F(PreviewTest, AJobThatPrintsNothingLeavesNoFiles) {
  PreviewPrinter preview(dir_, DefaultEnvelope());
  Feed(preview, kEsc + "E\r\n" + kEsc + "&l1O\r\n\r\n" + kEsc + "E\r\n");
  preview.Close();
  EXPECT_TRUE(Files().empty());
}

// A disk that fills up in the middle of the PNG: the channel's write error, and neither file
// nor any temporary one is left.
TEST_F(PreviewTest, AFullDiskIsTheChannelsWriteErrorAndLeavesNothing) {
  static int writes;
  writes = 0;
  PreviewPrinter preview(dir_, DefaultEnvelope(), 150, [](int fd, const void* b, std::size_t n) {
    if (++writes > 1) {
      errno = ENOSPC;
      return ssize_t{-1};
    }
    return ::write(fd, b, n);
  });
  EXPECT_EQ(FatalCodeOf([&] { Feed(preview, Job("ANN") + "BOB"); }),
            CodeNumber(CodeOfErrno(SystemWork::kPrint, ENOSPC)));
  EXPECT_TRUE(Files().empty());
  // A job begun before the fault is not drawn when the channel lets the device go.
  writes = -100;
  preview.Close();
  EXPECT_TRUE(Files().empty());
}

// An output folder that is missing is made; its parent is not.
TEST_F(PreviewTest, AMissingFolderIsMadeWhenItsParentIsThere) {
  auto preview = OpenPreviewPrinter((dir_ / "new").string());
  Feed(*preview, Job("ANN"));
  preview->Close();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "new" / "envelope-0001.pdf"));
}

TEST_F(PreviewTest, AFolderThatIsNotThereOrIsAFileIsUnavailable) {
  EXPECT_EQ(FatalCodeOf([&] { OpenPreviewPrinter((dir_ / "missing" / "deeper").string()); }), 68);
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_EQ(FatalCodeOf([&] { OpenPreviewPrinter((dir_ / "plain").string()); }), 68);
  setenv("TAVEX_ENVELOPE", "no-such-size", 1);
  EXPECT_EQ(FatalCodeOf([&] { OpenPreviewPrinter(dir_.string()); }), 68);
  unsetenv("TAVEX_ENVELOPE");
  EXPECT_EQ(Files(), (std::set<std::string>{"plain"}));
}

// Runs call in a child that has given up root, as root may write anywhere; its FatalError code
// (0 when none) is the child's exit status.
int CodeAsNobody(const std::function<void()>& call) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(FatalCodeOf(call));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder that cannot be written is unavailable at the first envelope; one that becomes so
// later is the channel's write error for it, and nothing is left in it.
TEST_F(PreviewTest, AFolderThatCannotBeWritten) {
  chmod(dir_.c_str(), 0555);
  EXPECT_EQ(CodeAsNobody([&] { OpenPreviewPrinter(dir_.string()); }), 68);
  chmod(dir_.c_str(), 0755);
  if (chown(dir_.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the folder away";
  const int code = CodeAsNobody([&] {
    auto preview = OpenPreviewPrinter(dir_.string());
    chmod(dir_.c_str(), 0555);
    Feed(*preview, Job("ANN"));
  });
  EXPECT_EQ(code, CodeNumber(CodeOfErrno(SystemWork::kPrint, EACCES)));
  EXPECT_TRUE(Files().empty());
}

// The whole way: TAVEX_LPT1=preview:DIR through the printer channel, as PrintEnvelope prints.
TEST_F(PreviewTest, TheChannelPrintsToThePreviewTarget) {
  RegisterPrinterTargets();
  setenv("TAVEX_LPT1", ("preview:" + dir_.string()).c_str(), 1);
  {
    PrinterChannel channel;
    channel.PrintLine(kEsc + "&l1O");
    channel.PrintLine("ANN");
    channel.PrintText(kEsc);
    channel.PrintLine("E");
    EXPECT_EQ(Files(), (std::set<std::string>{"envelope-0001.pdf", "envelope-0001.png"}));
  }
  setenv("TAVEX_LPT1", ("preview:" + (dir_ / "gone" / "deeper").string()).c_str(), 1);
  PrinterChannel channel;
  EXPECT_EQ(FatalCodeOf([&] { channel.PrintLine("ANN"); }), 68);
  unsetenv("TAVEX_LPT1");
}

// The column rule and the page of tavex.conf's section for the preview: target. The job's
// margin is column 10 in CG Times 12 point, from the landscape logical page's edge 0.2 in
// (14.4 pt) in: 1 in (72 pt) at 1/10 in a column, 30 pt at the face's blank of 3 pt.
struct ColumnCase {
  const char* name;
  const char* section;  // tavex.conf's printer section for the target; nullptr: no file
  double left;          // points from the envelope's left edge; -1: not drawn
  const char* caption;  // what the caption says of the rule
};
using testing::PrintTo;

class PreviewColumnsTest : public PreviewTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(PreviewColumnsTest, TheMarginFollowsTheTargetsColumnRule) {
  const ColumnCase& c = GetParam();
  const fs::path config = dir_ / "config";
  const fs::path out = dir_ / "out";
  fs::create_directories(config / "tavex");
  fs::create_directories(out);
  const std::string target = "preview:" + out.string();
  if (c.section) {
    std::string section = c.section;
    if (const auto at = section.find("TARGET"); at != std::string::npos) {
      section.replace(at, 6, target);
    }
    std::ofstream(config / "tavex" / "tavex.conf") << section;
  }
  const testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.string());
  {
    auto preview = OpenPreviewPrinter(out.string());
    Feed(*preview, Job("ANN"));
    preview->Close();
  }
  testing::ExpectWordOnOnePage(out / "envelope-0001.pdf", "ANN", c.left, 0.5, c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PreviewColumnsTest,
    ::testing::Values(
        ColumnCase{"NoSettingsFile", nullptr, 44.4, "the width of its blank"},
        ColumnCase{"Face", "[printer TARGET]\ncolumns = face\n", 44.4, "the width of its blank"},
        ColumnCase{"Tenth", "[printer TARGET]\ncolumns = tenth\n", 86.4, "1/10 in each"},
        ColumnCase{"TenthForAnotherPrinter", "[printer /dev/lp0]\ncolumns = tenth\n", 44.4,
                   "the width of its blank"},
        // The section's page too: on Letter the envelope's left lies 108 pt right of the
        // page's, so the name falls off its edge and is not drawn (-1).
        ColumnCase{"LetterEdgeFed", "[printer TARGET]\npage = letter\nfeed = edge\n", -1,
                   "Note: text lies off the envelope"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
