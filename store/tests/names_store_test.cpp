#include "store/names_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "console/base/fatal.h"
#include "console/files/parallel_prefilter.h"
#include "console/testing/fatal_code.h"
#include "console/testing/held_child.h"
#include "console/testing/temp_dir.h"
#include "read_back.h"
#include "store/record_writer.h"

namespace tavex {
namespace {

using testing::FatalCodeOf;
using testing::HeldChild;
using testing::ReadAllFields;
using testing::ReadAllLines;
using testing::TempDir;

const NameRecord kNew{"Smith, J.", "12 Main St", "", "Springfield", " IL "};
const std::string kNewLine = "\"Smith, J.\",12 Main St,,Springfield,\" IL \"\r\n";

// Three records written by hand, in forms TAVKEY would not choose itself.
const std::string kLine1 = "\"Ann  \" ,  1 Elm St ,,,x\r\n";
const std::string kLine2 = "Bob,2 Oak Ave,Box 7,Dayton,OH\r\n";
const std::string kLine3 = "Carol,\"3 Pine, Apt 2\",,,\r\n";
const std::string kThree = kLine1 + kLine2 + kLine3;

// Runs f in a child process; its exit status is the FatalError code (0 when none).
template <typename F>
int InChild(F&& f) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int code = FatalCodeOf(f);
    _exit(code < 0 ? 0 : code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

struct AppendCase {
  const char* what;
  std::optional<std::string> before;  // nullopt: no names.dat
  std::string after;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << c.what;
}

class AppendTable : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendTable, PutsTheRecordWhereTavfindReadsIt) {
  const AppendCase& c = GetParam();
  TempDir dir;
  if (c.before) dir.Write("names.dat", *c.before);
  NamesStore store(dir.path());
  ASSERT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), c.after);
  // Every line is a record again, the new one last.
  const NamesFile file = LoadNames(dir.path());
  ASSERT_FALSE(file.lines.empty());
  for (const NamesLine& line : file.lines) EXPECT_TRUE(line.IsRecord()) << line.number;
  EXPECT_EQ(file.lines.back().fields, ReadAllFields(kNewLine));
  EXPECT_EQ(ReadAllLines(c.after).size(), file.lines.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, AppendTable,
    ::testing::Values(AppendCase{"missing", std::nullopt, kNewLine},
                      AppendCase{"empty", "", kNewLine},
                      AppendCase{"ended", kLine2, kLine2 + kNewLine},
                      AppendCase{"open_last_line", "Bob,a,b,c,d", "Bob,a,b,c,d\r\n" + kNewLine},
                      AppendCase{"end_mark", kLine2 + "\x1A", kLine2 + kNewLine + "\x1A"},
                      AppendCase{"end_mark_and_more", kLine2 + "\x1A" + "junk\r\n",
                                 kLine2 + kNewLine + "\x1A" + "junk\r\n"},
                      AppendCase{"open_line_before_end_mark", "Bob,a,b,c,d\x1A",
                                 "Bob,a,b,c,d\r\n" + kNewLine + "\x1A"},
                      AppendCase{"only_end_mark", "\x1A", kNewLine + "\x1A"}),
    [](const auto& info) { return std::string(info.param.what); });

// An append to a file that ends where its data ends writes only the new line at its end: the
// file stays the one it was, and names.bak keeps the version before the last change.
TEST(NamesStore, AppendInPlaceKeepsTheFileAndTheBackup) {
  TempDir dir;
  dir.Write("names.dat", kLine2);
  dir.Write("names.bak", "older");
  struct stat before;
  ASSERT_EQ(stat(dir.File("names.dat").c_str(), &before), 0);
  ASSERT_EQ(NamesStore(dir.path()).Append(kNew, true), SaveResult::kSaved);
  struct stat after;
  ASSERT_EQ(stat(dir.File("names.dat").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(dir.Read("names.dat"), kLine2 + kNewLine);
  EXPECT_EQ(dir.Read("names.bak"), "older");
}

TEST(NamesStore, AppendAsksBeforeCreatingTheFile) {
  TempDir dir;
  NamesStore store(dir.path());
  EXPECT_EQ(store.Append(kNew, false), SaveResult::kMissing);
  EXPECT_FALSE(dir.Exists("names.dat"));
}

TEST(NamesStore, RefusesAnUnstorableRecordBeforeWriting) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  NamesStore store(dir.path());
  const NameRecord bad{"a,\"b\"", "", "", "", ""};
  EXPECT_EQ(store.Append(bad, true), SaveResult::kUnstorable);
  EXPECT_EQ(store.Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", bad), SaveResult::kUnstorable);
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  EXPECT_FALSE(dir.Exists("names.bak"));
}

TEST(NamesStore, ChangeKeepsTheOtherLinesAndTheOldFile) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  NamesStore store(dir.path());
  const NamesFile file = LoadNames(dir.path());
  ASSERT_EQ(file.lines.size(), 3u);
  ASSERT_EQ(store.Replace(2, file.LineText(file.lines[1]), kNew), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine1 + kNewLine + kLine3);
  EXPECT_EQ(dir.Read("names.bak"), kThree);
  EXPECT_FALSE(dir.Exists("names.new"));
}

TEST(NamesStore, RemovalKeepsTheOtherLinesAndTheOldFile) {
  TempDir dir;
  dir.Write("names.dat", kThree + "\x1A");
  dir.Write("names.bak", "an older backup");
  NamesStore store(dir.path());
  const NamesFile file = LoadNames(dir.path());
  ASSERT_EQ(store.Replace(1, file.LineText(file.lines[0]), std::nullopt), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine2 + kLine3 + "\x1A");
  EXPECT_EQ(dir.Read("names.bak"), kThree + "\x1A");
  // The last line, without a line end: removed with nothing left over.
  dir.Write("names.dat", kLine1 + "Bob,a,b,c,d");
  ASSERT_EQ(store.Replace(2, "Bob,a,b,c,d", std::nullopt), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine1);
}

// Where the line began when it was read is looked at first; a place that no longer holds the
// line, or holds it not as a whole line, is not written over: the line is looked for.
TEST(NamesStore, ReplacesAtTheOffsetOnlyWhereTheLineStillIs) {
  struct Case {
    const char* what;
    std::string before;
    int number;
    std::string text;
    std::int64_t begin;
    std::string after;
  };
  const std::string bob = "Bob,2 Oak Ave,Box 7,Dayton,OH";
  const std::int64_t at2 = static_cast<std::int64_t>(kLine1.size());
  const Case cases[] = {
      {"where it was read", kThree, 2, bob, at2, kLine1 + kNewLine + kLine3},
      {"the same bytes twice: the one at the offset", kLine2 + kLine2, 2, bob,
       static_cast<std::int64_t>(kLine2.size()), kLine2 + kNewLine},
      {"moved by a line put in front", kNewLine + kThree, 3, bob, at2,
       kNewLine + kLine1 + kNewLine + kLine3},
      {"inside another line", "x" + kLine2 + kLine2, 2, bob, 1, "x" + kLine2 + kNewLine},
      {"longer there", kLine1 + "Bob,2 Oak Ave,Box 7,Dayton,OHIO\r\n" + kLine2, 3, bob, at2,
       kLine1 + "Bob,2 Oak Ave,Box 7,Dayton,OHIO\r\n" + kNewLine},
      {"past the end", kLine2, 1, bob, 1000, kNewLine},
      {"the open last line", kLine1 + bob, 2, bob, at2, kLine1 + kNewLine},
      {"no offset", kThree, 2, bob, -1, kLine1 + kNewLine + kLine3},
      {"the same bytes three times, no offset: the one at its number", kLine2 + kLine2 + kLine2, 2,
       bob, -1, kLine2 + kNewLine + kLine2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("names.dat", c.before);
    ASSERT_EQ(NamesStore(dir.path()).Replace(c.number, c.text, kNew, c.begin), SaveResult::kSaved);
    EXPECT_EQ(dir.Read("names.dat"), c.after);
    EXPECT_EQ(dir.Read("names.bak"), c.before);
  }
}

// What an append needs to know of the file is kept from the last reading while the file stays
// the same, and read again when someone else has changed it.
TEST(NamesStore, AppendLooksAgainAtAFileChangedByOthers) {
  TempDir dir;
  dir.Write("names.dat", kLine1);
  NamesStore store(dir.path());
  ASSERT_TRUE(store.ReadLines([](const StreamLine&) { return true; }).has_value());
  ASSERT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  ASSERT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine1 + kNewLine + kNewLine);
  // Another editor's changes: an open last line, then LF line ends, then an end mark.
  dir.Write("names.dat", kLine1 + "Bob,a,b,c,d");
  ASSERT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine1 + "Bob,a,b,c,d\r\n" + kNewLine);
  dir.Write("names.dat", "Bob,a,b,c,d\n");
  EXPECT_EQ(store.Append(kNew, true), SaveResult::kLineFeeds);
  dir.Write("names.dat", kLine1 + "\x1a");
  ASSERT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine1 + kNewLine + "\x1a");
}

TEST(NamesStore, FindsTheLineAgainWhenTheFileChangedMeanwhile) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  NamesStore store(dir.path());
  const NamesFile seen = LoadNames(dir.path());
  const Text bob = seen.LineText(seen.lines[1]);
  // Another TAVKEY put a line in front of it: it is found by its bytes.
  dir.Write("names.dat", kNewLine + kThree);
  ASSERT_EQ(store.Replace(2, bob, std::nullopt), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kNewLine + kLine1 + kLine3);
  // It is gone now: nothing is written.
  EXPECT_EQ(store.Replace(2, bob, kNew), SaveResult::kGone);
  EXPECT_EQ(dir.Read("names.dat"), kNewLine + kLine1 + kLine3);
}

TEST(NamesStore, ConvertsLineFeedsAndKeepsTheOldFile) {
  TempDir dir;
  const std::string lf = "Ann,a,b,c,d\nBob,a,b,c,d\r\nCarol,a,b,c,d\n\x1A\ntail";
  dir.Write("names.dat", lf);
  NamesStore store(dir.path());
  EXPECT_TRUE(LoadNames(dir.path()).HasBareLineFeeds());
  EXPECT_EQ(store.Append(kNew, true), SaveResult::kLineFeeds);
  EXPECT_EQ(dir.Read("names.dat"), lf);
  ASSERT_EQ(store.ConvertLineFeeds(), SaveResult::kSaved);
  const std::string converted = "Ann,a,b,c,d\r\nBob,a,b,c,d\r\nCarol,a,b,c,d\r\n\x1A\ntail";
  EXPECT_EQ(dir.Read("names.dat"), converted);
  EXPECT_EQ(dir.Read("names.bak"), lf);
  EXPECT_EQ(ReadAllLines(converted).size(), 3u);
}

TEST(NamesStore, OpensNamesDatWhateverTheCaseOfItsName) {
  TempDir dir;
  dir.Write("NAMES.DAT", kLine2);
  NamesStore store(dir.path());
  ASSERT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("NAMES.DAT"), kLine2 + kNewLine);
  EXPECT_FALSE(dir.Exists("names.dat") && !dir.Exists("NAMES.DAT"));
  EXPECT_EQ(ResolveName(dir.path(), "names.dat"), "NAMES.DAT");
}

TEST(NamesStore, ChangeThroughASymbolicLinkKeepsTheLink) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  dir.Write("data/real.dat", kThree);
  std::filesystem::create_symlink("data/real.dat", dir.File("names.dat"));
  NamesStore store(dir.path());
  ASSERT_EQ(store.Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", kNew), SaveResult::kSaved);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("names.dat")));
  EXPECT_EQ(dir.Read("data/real.dat"), kLine1 + kNewLine + kLine3);
  // The backup and the new file belong beside the file that was replaced.
  EXPECT_EQ(dir.Read("data/names.bak"), kThree);
  EXPECT_FALSE(dir.Exists("names.bak"));
  EXPECT_FALSE(dir.Exists("data/names.new"));
}

TEST(NamesStore, AddThroughALinkToAMissingFileMakesItWhereTheLinkLeads) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  std::filesystem::create_symlink("data/real.dat", dir.File("names.dat"));
  NamesStore store(dir.path());
  ASSERT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("names.dat")));
  EXPECT_EQ(dir.Read("data/real.dat"), kNewLine);
}

TEST(NamesStore, LinksLyingWhereTheNewFilesGoAreNotWrittenThrough) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  dir.Write("other.txt", "someone else's file");
  std::filesystem::create_symlink(dir.File("other.txt"), dir.File("names.new"));
  NamesStore store(dir.path());
  ASSERT_EQ(store.Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", kNew), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine1 + kNewLine + kLine3);
  EXPECT_EQ(dir.Read("other.txt"), "someone else's file");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("names.dat")));
}

TEST(NamesStore, ReadOnlyFileEndsWithTheReportAndStaysWhole) {
  // The store honours the file's mode even for root, so this holds whoever runs it.
  TempDir dir;
  dir.Write("names.dat", kThree);
  chmod(dir.File("names.dat").c_str(), 0444);
  NamesStore store(dir.path());
  EXPECT_EQ(FatalCodeOf([&] { store.Append(kNew, true); }), 75);
  EXPECT_EQ(FatalCodeOf([&] { store.Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", kNew); }), 75);
  EXPECT_EQ(FatalCodeOf([&] { store.ConvertLineFeeds(); }), 0);  // nothing to convert
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  EXPECT_FALSE(dir.Exists("names.new"));
  EXPECT_FALSE(dir.Exists("names.bak"));
}

TEST(NamesStore, UnwritableDirectoryEndsWithTheReportAndLeavesTheFileWhole) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  chmod(dir.File("names.dat").c_str(), 0666);
  chmod(dir.path().c_str(), 0555);
  // Root may write anywhere: the save is done by a child that gives up root.
  const int code = InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    NamesStore(dir.path()).Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", kNew);
  });
  EXPECT_EQ(code, 75);
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  EXPECT_FALSE(dir.Exists("names.new"));
}

TEST(NamesStore, DirectoryWhereTheNewFileGoesEndsWithTheReport) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  std::filesystem::create_directories(dir.File("names.new/inside"));
  NamesStore store(dir.path());
  EXPECT_EQ(FatalCodeOf([&] { store.Replace(1, "\"Ann  \" ,  1 Elm St ,,,x", std::nullopt); }), 75);
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  // And where names.bak goes.
  std::filesystem::remove_all(dir.File("names.new"));
  std::filesystem::create_directories(dir.File("names.bak/inside"));
  EXPECT_EQ(FatalCodeOf([&] { store.Replace(1, "\"Ann  \" ,  1 Elm St ,,,x", std::nullopt); }), 75);
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  EXPECT_FALSE(dir.Exists("names.new"));
}

TEST(NamesStore, FullDiskEndsWithTheReportAndLeavesTheFileWhole) {
  // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
  TempDir dir;
  dir.Write("names.dat", kThree);
  const rlim_t limit = kThree.size() + 10;
  auto limited = [&](auto save) {
    return InChild([&] {
      const rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      save(NamesStore(dir.path()));
    });
  };
  EXPECT_EQ(limited([](NamesStore s) { s.Append(kNew, true); }), 61);
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  const NameRecord longer{"Bob", std::string(40, 'x'), "", "", ""};
  EXPECT_EQ(limited([&](NamesStore s) { s.Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", longer); }),
            61);
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  EXPECT_FALSE(dir.Exists("names.new"));
}

TEST(NamesStore, KilledBetweenWritingAndRenamingLeavesTheOldFileWhole) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  HeldChild child([&](const HeldChild::Hold& hold) {
    SetBeforeRenameHook(hold);
    NamesStore(dir.path()).Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", kNew);
  });
  ASSERT_TRUE(child.WaitUntilHeld());
  // The new file is written in full beside the old one.
  EXPECT_EQ(dir.Read("names.new"), kLine1 + kNewLine + kLine3);
  child.Kill(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(child.Wait()));
  EXPECT_EQ(dir.Read("names.dat"), kThree);
  // The next save is not disturbed by what was left.
  NamesStore store(dir.path());
  ASSERT_EQ(store.Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", kNew), SaveResult::kSaved);
  EXPECT_EQ(dir.Read("names.dat"), kLine1 + kNewLine + kLine3);
}

TEST(NamesStore, TerminationDuringASaveWaitsUntilTheNewFileIsInPlace) {
  TempDir dir;
  dir.Write("names.dat", kThree);
  const int code = InChild([&] {
    signal(SIGTERM, SIG_DFL);
    SetBeforeRenameHook([] { kill(getpid(), SIGTERM); });
    NamesStore(dir.path()).Replace(2, "Bob,2 Oak Ave,Box 7,Dayton,OH", kNew);
    _exit(0);  // not reached: SIGTERM arrives as the save ends
  });
  EXPECT_EQ(code, 1000 + SIGTERM);
  EXPECT_EQ(dir.Read("names.dat"), kLine1 + kNewLine + kLine3);
}

TEST(NamesStore, SecondWriterWaitsForTheLock) {
  TempDir dir;
  dir.Write("names.dat", kLine2);
  // Another TAVKEY holds the lock until it is told to let go.
  HeldChild child([&](const HeldChild::Hold& hold) {
    NamesLock lock(dir.path(), nullptr);
    hold();
  });
  ASSERT_TRUE(child.WaitUntilHeld());
  bool waited = false;
  NamesStore store(dir.path(), [&] {
    waited = true;
    EXPECT_EQ(dir.Read("names.dat"), kLine2);
    child.Release();
  });
  EXPECT_EQ(store.Append(kNew, true), SaveResult::kSaved);
  EXPECT_TRUE(waited);
  EXPECT_EQ(dir.Read("names.dat"), kLine2 + kNewLine);
}

TEST(LoadNames, ShowsLinesThatAreNotFiveFields) {
  const NamesFile file = ParseNames(kLine1 + "Dan,only,three\r\n\r\n" + "a,b,c,d,e,f\r\n" +
                                    "Eve,\"x\r\ny\",c,d,e\r\n" + kLine2 + "Open,a,b,c,d,");
  std::vector<std::size_t> counts;
  for (const NamesLine& line : file.lines) counts.push_back(line.fields.size());
  // A quoted CR still ends the line: TAVFIND's count sees two lines there.
  EXPECT_EQ(counts, (std::vector<std::size_t>{5, 3, 1, 6, 2, 4, 5, 6}));
  EXPECT_EQ(file.lines[0].Record().name, "Ann  ");
  EXPECT_EQ(file.lines[0].Record().address1, "1 Elm St");
  EXPECT_TRUE(file.LastLineOpen());
}

TEST(LoadNames, MissingFileAndFaults) {
  TempDir dir;
  const NamesFile none = LoadNames(dir.path());
  EXPECT_FALSE(none.exists);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(FatalCodeOf([&] { LoadNames(dir.File("no-such-dir")); }), 76);
  std::filesystem::create_directories(dir.File("names.dat"));
  EXPECT_EQ(FatalCodeOf([&] { LoadNames(dir.path()); }), 75);
}

// TAVKEY's reading of lines and fields agrees with TAVFIND's on random bytes.
TEST(ParseNames, AgreesWithTheDataFileLayer) {
  std::mt19937 rng(7);
  const std::string alphabet = "ab ,,\"\"\t\r\n\r\n  x\x81";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int length = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < length; ++i) {
      bytes += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    }
    if (round % 7 == 0) bytes += std::string(1, '\0') + "z";
    if (round % 11 == 0)
      bytes +=
          "\x1A"
          "after";
    const NamesFile file = ParseNames(bytes);
    std::vector<std::string> lines;
    for (const NamesLine& line : file.lines) {
      std::string text = file.LineText(line);
      std::erase(text, '\0');
      lines.push_back(text);
    }
    ASSERT_EQ(lines, ReadAllLines(bytes)) << ::testing::PrintToString(bytes);
    // Fields of a line, each line ended as the file ends it.
    for (const NamesLine& line : file.lines) {
      if (line.text_end == line.end) continue;
      const std::string own = bytes.substr(line.begin, line.end - line.begin);
      ASSERT_EQ(line.fields, ReadAllFields(own)) << ::testing::PrintToString(own);
    }
  }
}

// The start-up check and the searches pass the records that the record prefilter proves; they
// must see every other line exactly as a reading of every line does, and learn the same of the
// file.
struct PassCase {
  const char* what;
  std::string names;
};

void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.what;
}

std::string ManyLines(int count, int odd_at, const std::string& odd) {
  std::string s;
  for (int n = 1; n <= count; ++n) {
    const auto i = std::to_string(n);
    s += n == odd_at ? odd : "Name " + i + ",\"" + i + " Pine, Apt 2\", Box ,Town,Z" + i + "\r\n";
  }
  return s;
}

class PassedRecords : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassedRecords, LeaveTheOtherLinesAsEveryLineIsRead) {
  TempDir dir;
  dir.Write("names.dat", GetParam().names);
  struct Seen {
    std::int64_t number;
    std::uint64_t begin, end;
    std::string bytes;
    int fields;
    bool operator==(const Seen&) const = default;
  };
  const RecordQuery queries[] = {kAnyRecord, {0, "NAME 3"}, {0, "PINE"}, {0, "ODD"}};
  for (const RecordQuery& query : queries) {
    SCOPED_TRACE(query.text == kAnyRecord.text ? "every record" : std::string(query.text));
    const bool any = query.text == kAnyRecord.text;
    std::vector<Seen> every, passed;
    NamesStore store(dir.path());
    const auto facts_every = store.ReadLines([&](const StreamLine& line) {
      if (!line.IsRecord() ||
          (!any &&
           HoldsUpperCased(line.Fields()[static_cast<std::size_t>(query.field)], query.text))) {
        every.push_back(
            {line.number, line.begin, line.end, std::string(line.bytes), line.field_count});
      }
      return true;
    });
    // On one thread, and on threads that start after a few KiB and prove small pieces.
    const ParallelPlan saved = CurrentParallelPlan();
    for (const ParallelPlan& plan : {saved, ParallelPlan{3, 4096, 8192, 1024}}) {
      SCOPED_TRACE(plan.threads == 3 ? "threads" : "default plan");
      CurrentParallelPlan() = plan;
      passed.clear();
      const auto facts_passed = store.ReadLines(
          [&](const StreamLine& line) {
            if (!line.IsRecord() ||
                (!any && HoldsUpperCased(line.Fields()[static_cast<std::size_t>(query.field)],
                                         query.text))) {
              passed.push_back(
                  {line.number, line.begin, line.end, std::string(line.bytes), line.field_count});
            }
            return true;
          },
          query);
      CurrentParallelPlan() = saved;
      ASSERT_TRUE(facts_every && facts_passed);
      EXPECT_EQ(facts_passed->data_end, facts_every->data_end);
      EXPECT_EQ(facts_passed->bare_line_feeds, facts_every->bare_line_feeds);
      EXPECT_EQ(facts_passed->last_line_open, facts_every->last_line_open);
      ASSERT_EQ(passed.size(), every.size());
      for (std::size_t i = 0; i < every.size(); ++i) {
        EXPECT_TRUE(passed[i] == every[i]) << "line " << every[i].number;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PassedRecords,
    ::testing::Values(
        PassCase{"hand_written", kThree}, PassCase{"all_records", ManyLines(60, 0, "")},
        PassCase{"lf_line", ManyLines(60, 7, "Odd lf,a,b,c,d\n")},
        PassCase{"four_fields", ManyLines(60, 7, "Odd four,a,b,c\r\n")},
        PassCase{"six_fields", ManyLines(60, 7, "Odd six,a,b,c,d,e\r\n")},
        PassCase{"empty_line", ManyLines(60, 7, "\r\n")},
        PassCase{"lone_cr", ManyLines(60, 7, "Odd,a\rb,c,d,e\r\n")},
        PassCase{"nul", ManyLines(60, 7, std::string("Odd,a\0b,c,d,e\r\n", 16))},
        PassCase{"quote_mid_field", ManyLines(60, 7, "Od\"d,a,b,c,d\r\n")},
        PassCase{"line_end_in_quotes", ManyLines(60, 7, "\"Odd\r\nline\",a,b,c,d\r\n")},
        PassCase{"long_line", ManyLines(60, 7, std::string(40000, 'o') + ",a,b,c,d\r\n")},
        PassCase{"open_last_line", ManyLines(60, 60, "Odd last,a,b,c,d")},
        PassCase{"end_mark", ManyLines(60, 30, "Odd,a,b,c,d\r\n\x1a")},
        // Across the 64 KiB blocks of the reads.
        PassCase{"many_blocks", ManyLines(5000, 2500, "Odd four,a,b,c\r\n")}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tavex
