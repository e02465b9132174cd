#include "programs/tavex/check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/files/parallel_prefilter.h"
#include "console/testing/non_regular_files.h"
#include "console/testing/peak_memory.h"
#include "console/testing/print_case.h"
#include "temp_folder.h"

namespace tavex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempFolder;

constexpr const char* kNames =
    "ANN SMITH,1 MAIN ST,,SPRINGFIELD,\r\n"
    "\"Lee, Bo\",2 Oak Ave,Apt 3,Riverside,USA\r\n"
    "Cy,3 Elm,,,\r\n";
constexpr const char* kEnv = "PROPORTIONAL\r\n6\r\n40\r\n";

class CheckTest : public ::testing::Test {
 protected:
  CheckTest() {
    temp_.Write("home/names.dat", kNames);
    temp_.Write("home/env.dat", kEnv);
  }
  // The report, its lines joined by blanks so that a sentence reads whole across a break.
  std::string Check(const std::string& target, std::string folder = "home") {
    std::ostringstream out;
    ok_ = CheckSetup({temp_.File(folder), AddressFolder::Source::kEnvironment},
                     {target, PrinterChoice::Source::kEnvironment}, out);
    return std::regex_replace(out.str(), std::regex("\n +"), " ");
  }
  std::string FileTarget() const { return "file:" + temp_.File("out.prn"); }

  TempFolder temp_;
  bool ok_ = false;
};

TEST_F(CheckTest, AReadyFolderAndPrinterSayWhereEverythingIs) {
  const std::string report = Check(FileTarget());
  EXPECT_TRUE(ok_) << report;
  EXPECT_THAT(report, HasSubstr("Address folder: " + temp_.File("home") + " (from TAVEX_HOME)"));
  EXPECT_THAT(report, HasSubstr("names.dat: " + temp_.File("home/names.dat")));
  EXPECT_THAT(report, HasSubstr("3 records, with CR LF line ends."));
  EXPECT_THAT(report, HasSubstr("env.dat: " + temp_.File("home/env.dat")));
  EXPECT_THAT(report,
              HasSubstr("the proportional face, 6 empty lines above the address, left margin 40."));
  EXPECT_THAT(report, HasSubstr("Envelopes go to: " + FileTarget() + " (from TAVEX_LPT1)"));
  EXPECT_THAT(report, HasSubstr("Everything is ready."));
  EXPECT_FALSE(temp_.Exists("out.prn"));  // nothing made, nothing printed
}

TEST_F(CheckTest, NamesWithLfLineEndsAreToldWithTavkeysConversion) {
  temp_.Write("home/names.dat", "ANN,1 MAIN,,,\nBO,2 OAK,,,\n");
  const std::string report = Check(FileTarget());
  EXPECT_FALSE(ok_);
  EXPECT_THAT(report, HasSubstr("Problem: its lines end in LF alone"));
  EXPECT_THAT(report, HasSubstr("TAVKEY (choice 1 of the menu) offers to convert names.dat to CR "
                                "LF line ends"));
  EXPECT_THAT(report, HasSubstr("1 problem found."));
}

TEST_F(CheckTest, AMissingPrinterDeviceIsNamedWithTavexLpt1) {
  const std::string device = temp_.File("dev/lp9");
  const std::string report = Check(device);
  EXPECT_FALSE(ok_);
  EXPECT_THAT(report, HasSubstr("Problem: " + device + " does not exist"));
  EXPECT_THAT(report, HasSubstr("Set TAVEX_LPT1 to the printer"));
  EXPECT_THAT(report, HasSubstr("tavex --print-to TARGET"));
}

struct Problem {
  const char* name;
  std::string names;
  std::string env;
  const char* says;
};

TEST_F(CheckTest, EachFaultOfTheDataFilesIsOneProblem) {
  const Problem cases[] = {
      {"a line of three fields", "A,b,c,d,e\r\nDan,only,three\r\n", kEnv,
       "line 2 holds 3 fields instead of 5"},
      {"an empty last line", std::string(kNames) + "\r\n", kEnv,
       "line 4 holds 1 field instead of 5"},
      {"settings with LF line ends", kNames, "PROPORTIONAL\n6\n40\n",
       "its lines end in LF alone, and TAVFIND sees only CR as a line end. Write it with CR LF"},
      {"a line longer than any record", "A,b,c,d,e\r\n" + std::string(2 << 20, 'x') + "\r\n", kEnv,
       "line 2 is longer than any record can be (1 MiB)"},
      {"settings larger than any", kNames, kEnv + std::string(2 << 20, ' '),
       "it cannot be read: it is larger than any env.dat (1 MiB)."},
      {"top lines printing refuses", kNames, "PROPORTIONAL\r\n16777216\r\n40\r\n",
       "1.677722E+07 empty lines above the address are more than an envelope can be printed with, "
       "so every envelope ends in \"Illegal function call\"."},
      {"top lines far past them", kNames, "PROPORTIONAL\r\n1E+30\r\n40\r\n",
       "1E+30 empty lines above the address are more than"},
      {"settings short of an item", kNames, "PROPORTIONAL,6\r\n",
       "it does not read as three items (font style, empty lines above the address, left "
       "margin): Input past end of file."},
  };
  for (const Problem& c : cases) {
    SCOPED_TRACE(c.name);
    temp_.Write("home/names.dat", c.names);
    temp_.Write("home/env.dat", c.env);
    const std::string report = Check(FileTarget());
    EXPECT_FALSE(ok_);
    EXPECT_THAT(report, HasSubstr("Problem: " + std::string(c.says))) << report;
    EXPECT_THAT(report, HasSubstr("1 problem found.")) << report;
  }
}

// The count is TAVFIND's line by line, whatever the bytes between the line ends.
TEST_F(CheckTest, RecordsAreCountedAsTavfindReadsThem) {
  struct Case {
    const char* name;
    std::string names;
    const char* says;
  };
  const Case cases[] = {
      {"NULs inside fields and lines", std::string("A\0N,1,,,\r\n\0\0B,2,,,\r\n", 18),
       "2 records, with CR LF line ends."},
      {"the data ends at 1Ah", "A,1,,,\r\nB,2,,,\r\n\x1a\nafter\n", "2 records, with CR LF"},
      {"quoted commas and a last line without CR", "\"A, B\",1,,,\r\nC,2,,,",
       "2 records, with CR LF"},
      {"an empty file", "", "no records yet (the file is empty)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_.Write("home/names.dat", c.names);
    const std::string report = Check(FileTarget());
    EXPECT_TRUE(ok_) << report;
    EXPECT_THAT(report, HasSubstr(c.says)) << report;
  }
}

// Many records on either side of the lines that are none, across the blocks the count reads:
// each odd line keeps its number however many records the count passed in a run before it.
TEST_F(CheckTest, LinesFarIntoALargeFileAreNamedByTheirNumbers) {
  std::string many;
  for (int i = 1; i <= 30000; ++i) {
    many += i % 3 == 0
                ? "\"Lee, Bo " + std::to_string(i) + "\",2 Oak Ave,Apt 3,\"Riverside, CA\",USA\r\n"
                : "ANN SMITH " + std::to_string(i) + ",1 MAIN ST,,SPRINGFIELD,\r\n";
  }
  struct Case {
    const char* name;
    std::string names;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"fields too few and too many",
       "Dan,only,three\r\n" + many + "A,b,c,d,e,f\r\n" + many + "\"A, B\",1,2,3\r\n",
       {"60003 records, with CR LF line ends.", "line 1 holds 3 fields instead of 5",
        "line 30002 holds 6 fields instead of 5", "line 60003 holds 4 fields instead of 5"}},
      {"a line longer than any record",
       many + std::string(2 << 20, 'x') + "\r\n" + many,
       {"line 30001 is longer than any record can be (1 MiB)"}},
      {"one LF alone far in",
       many + "A,b,c,d,e\n" + many,
       {"its lines end in LF alone (as another editor writes them)"}},
      {"an LF alone right after a line end",
       many + "\nA,b,c,d,e\r\n" + many,
       {"its lines end in LF alone (as another editor writes them)"}},
      {"a NUL and the end mark",
       many + std::string("B\0,1,,,\r\n", 9) + many + "\x1a" + many,
       {"60001 records, with CR LF line ends."}},
  };
  // On this thread alone, and on threads that prove pieces of a few KiB from the first MiB.
  const ParallelPlan saved = CurrentParallelPlan();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_.Write("home/names.dat", c.names);
    for (const ParallelPlan& plan : {ParallelPlan{1}, ParallelPlan{4, 4096, 8192, 1024}}) {
      SCOPED_TRACE(plan.threads == 1 ? "one thread" : "threads");
      CurrentParallelPlan() = plan;
      const std::string report = Check(FileTarget());
      CurrentParallelPlan() = saved;
      for (const std::string& says : c.says) EXPECT_THAT(report, HasSubstr(says)) << report;
    }
  }
}

// A sparse names.dat reads as NULs, which the rule drops: counted in blocks, never held.
TEST_F(CheckTest, ALargeSparseNamesFileIsCountedWithoutHoldingIt) {
  constexpr off_t kSize = 256 << 20;
  const std::string path = temp_.File("home/names.dat");
  temp_.Write("home/names.dat", "");
  ASSERT_EQ(truncate(path.c_str(), kSize), 0);
  { std::ofstream(path, std::ios::binary | std::ios::app) << "A,1,,,\r\n"; }
  std::string report;
  EXPECT_LT(testing::PeakMemoryGrowthKiB([&] { report = Check(FileTarget()); }), 64 << 10);
  EXPECT_THAT(report, HasSubstr("1 record, with CR LF line ends.")) << report;
}

using testing::PrintTo;

struct NotAFileCase {
  testing::NonRegularFile kind;
  const char* file;
  const char* name;
};

class CheckRefusesNonRegular : public CheckTest,
                               public ::testing::WithParamInterface<NotAFileCase> {};

// Refused before a byte is read: a FIFO would wait for a writer, /dev/zero never ends.
TEST_P(CheckRefusesNonRegular, AtOnceWithWhatItIs) {
  const std::string path = temp_.File(std::string("home/") + GetParam().file);
  std::filesystem::remove(path);
  MakeNonRegular(GetParam().kind, path);
  const std::string report = Check(FileTarget());
  EXPECT_FALSE(ok_);
  EXPECT_THAT(report,
              HasSubstr(std::string(GetParam().file) + ": " + path +
                        " Problem: it cannot be read: it is " + GetParam().kind.words + "."))
      << report;
}

std::vector<NotAFileCase> NotAFileCases() {
  std::vector<NotAFileCase> cases;
  for (const auto& kind : testing::NonRegularFiles()) {
    for (const char* file : {"names.dat", "env.dat"}) cases.push_back({kind, file, kind.name});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Check, CheckRefusesNonRegular, ::testing::ValuesIn(NotAFileCases()),
                         [](const auto& info) {
                           std::string file = info.param.file;
                           return std::string(info.param.name) + "_" +
                                  file.substr(0, file.find('.'));
                         });

TEST_F(CheckTest, ManyOddLinesAreSummedUpAfterTheFirstFew) {
  std::string names;
  for (int i = 0; i < 9; ++i) names += "only,two\r\n";
  temp_.Write("home/names.dat", names);
  const std::string report = Check(FileTarget());
  EXPECT_THAT(report, HasSubstr("line 5 holds 2 fields"));
  EXPECT_THAT(report, Not(HasSubstr("line 6 holds")));
  EXPECT_THAT(report, HasSubstr("4 more lines like that."));
}

TEST_F(CheckTest, MissingFolderAndFilesSayThatTavexMakesThem) {
  EXPECT_THAT(Check(FileTarget(), "new"), HasSubstr("Problem: it does not exist yet. Start tavex "
                                                    "to make it"));
  EXPECT_FALSE(temp_.Exists("new"));
  temp_.Write("bare/other", "");
  const std::string report = Check(FileTarget(), "bare");
  EXPECT_THAT(report, HasSubstr("names.dat: not in " + temp_.File("bare")));
  EXPECT_THAT(report, HasSubstr("env.dat: not in " + temp_.File("bare")));
  EXPECT_THAT(report, HasSubstr("2 problems found."));
}

TEST_F(CheckTest, PrinterTargetsAreTriedWithoutSendingAByte) {
  // A listener on loopback that never accepts: the connection is made all the same.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  temp_.Write("jobs.prn", "earlier job");

  struct Case {
    std::string target;
    bool ok;
    std::string says;
  };
  const Case cases[] = {
      {"socket://127.0.0.1:" + port, true, "a printer answers at socket://127.0.0.1:" + port},
      {"file:" + temp_.File("jobs.prn"), true, "added to the file " + temp_.File("jobs.prn")},
      {"file:" + temp_.File("nowhere/x.prn"), false, "cannot be made"},
      {"file:", false, "file: names no file"},
      {temp_.File("jobs.prn"), false, "is not a printer device"},
      {"/dev/null", true, "/dev/null can be opened now."},
      {"lp0", false,
       "lp0 cannot be opened now: Device unavailable. TAVEX_LPT1 and --print-to take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string report = Check(c.target);
    EXPECT_EQ(ok_, c.ok) << report;
    EXPECT_THAT(report, HasSubstr(c.says)) << report;
  }
  close(listener);
  EXPECT_EQ(temp_.Read("jobs.prn"), "earlier job");
}

}  // namespace
}  // namespace tavex
