#include "entry/exchange_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "console/fatal.h"
#include "console/testing/held_child.h"
#include "console/testing/temp_dir.h"
#include "console/testing/test_text.h"
#include "entry/names_import.h"
#include "entry/names_store.h"
#include "exchange/contact_reader.h"

namespace tavex {
namespace {

using testing::HeldChild;
using testing::TempDir;
using namespace std::string_literals;

const std::string kTestData = TAVEX_EXCHANGE_TESTDATA;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome Tavkey(const TempDir& dir, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunExchangeCommand(args, dir.path(), out, err);
  return {status, out.str(), err.str()};
}

struct FixtureCase {
  const char* file;
  int status;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
  *os << c.file;
}

class ImportFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ImportFixtures, GiveTheExpectedNamesFile) {
  const FixtureCase& c = GetParam();
  const std::string input = kTestData + "/" + c.file;
  TempDir dir;
  const Outcome run = Tavkey(dir, {"--import", input});
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_EQ(dir.Read("names.dat"), testing::Slurp(input + ".names.dat"));
  EXPECT_FALSE(dir.Exists("names.new"));
  // The same file again adds nothing: every contact is now a duplicate or refused as before.
  const std::string first = dir.Read("names.dat");
  const Outcome again = Tavkey(dir, {"--import", input});
  EXPECT_EQ(again.status, kExitPartial);
  EXPECT_NE(again.out.find("0 added"), std::string::npos) << again.out;
  EXPECT_EQ(dir.Read("names.dat"), first);
}

INSTANTIATE_TEST_SUITE_P(Exports, ImportFixtures,
                         ::testing::Values(FixtureCase{"spreadsheet.csv", kExitPartial},
                                           FixtureCase{"semicolon-bom.csv", kExitDone},
                                           FixtureCase{"phone-2.1.vcf", kExitDone},
                                           FixtureCase{"contacts-3.0.vcf", kExitPartial},
                                           FixtureCase{"label-4.0.vcf", kExitDone},
                                           FixtureCase{"addressbook", kExitPartial}));

const std::string kExisting =
    "JOHN A. SMITH,123 MAIN STREET,APT 4B,\"SPRINGFIELD, IL 62704\",\r\n"
    "Dan,only,three\r\n"
    "Mary Johnson,45 Oak Avenue,Riverside,CA 92501,USA";  // no line end, as an editor leaves it

TEST(Import, DryRunReportsEverythingAndChangesNothing) {
  TempDir dir;
  dir.Write("names.dat", kExisting + "\r\n\x1A");
  dir.Write("in.csv",
            "Full Name,Address 1,Address 2,City,State,ZIP\n"
            "JOHN A. SMITH,123 MAIN STREET,APT 4B,SPRINGFIELD,IL,62704\n"
            "Łukasz Żółw,ul. Długa 5,,Gdańsk,,80-827\n"
            "Ann,\"1 \"\"A\"\", B\",,,,\n");
  const Outcome run = Tavkey(dir, {"--dry-run", "--import", dir.File("in.csv")});
  EXPECT_EQ(run.status, kExitPartial);
  EXPECT_EQ(run.out, dir.File("in.csv") +
                         ": CSV, 3 contacts\n"
                         "line 2: refused (JOHN A. SMITH): a duplicate of line 1 of names.dat\n"
                         "line 3: would add: Lukasz Zólw,ul. Dluga 5,Gdansk 80-827,,\n"
                         "    Name converted: \"Łukasz Żółw\" -> \"Lukasz Zólw\"\n"
                         "    Address #1 converted: \"ul. Długa 5\" -> \"ul. Dluga 5\"\n"
                         "    Address #2 converted: \"Gdańsk 80-827\" -> \"Gdansk 80-827\"\n"
                         "line 4: refused (Ann): Address #1 cannot hold a double quote and a "
                         "comma together\n"
                         "1 would be added, 1 of them converted to code page 437, 2 refused (1 "
                         "duplicate); dry run, names.dat not changed\n");
  EXPECT_EQ(dir.Read("names.dat"), kExisting + "\r\n\x1A");
  EXPECT_FALSE(dir.Exists("names.bak"));
  EXPECT_FALSE(dir.Exists("names.new"));
}

TEST(Import, AppendsWhereTavkeyAddsAndKeepsTheOldFileAsBackup) {
  TempDir dir;
  dir.Write("names.dat", kExisting + "\x1A");
  dir.Write("in.vcf",
            "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B, C\r\nEND:VCARD\r\n");
  const Outcome run = Tavkey(dir, {"--import", dir.File("in.vcf")});
  EXPECT_EQ(run.status, kExitDone) << run.err;
  // The open last line is ended first; the records go before the end mark.
  EXPECT_EQ(dir.Read("names.dat"), kExisting + "\r\nA,,,,\r\n\"B, C\",,,,\r\n\x1A");
  EXPECT_EQ(dir.Read("names.bak"), kExisting + "\x1A");
}

TEST(Import, BadInputNamesTheFileAndTheLineAndWritesNothing) {
  struct Case {
    std::string content;
    const char* message;
  } const cases[] = {
      {"just some words\nand more\n",
       ": line 1: neither a vCard, an abook file nor a CSV file whose first row names its "
       "columns (Name, First Name, Last Name, Street, City, ...); nothing imported\n"},
      {"Name,City\nA,X\n\"B,Y\nC,Z\n",
       ": line 3: a quote that is never closed; nothing imported\n"},
      {"BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B\n",
       ": line 4: a card (BEGIN:VCARD) without END:VCARD; nothing imported\n"},
      {"BEGIN:VCARD\nFN;CHARSET=UTF-8:Ren\xE9\nEND:VCARD\n",
       ": line 2: bytes that are not UTF-8 text; nothing imported\n"},
      {"BEGIN:VCARD\nFN:A\nEND:VCARD\n\0\n"s,
       ": line 4: a NUL byte: not a text file; nothing imported\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("names.dat", kExisting);
    dir.Write("in.txt", c.content);
    const Outcome run = Tavkey(dir, {"--import", dir.File("in.txt")});
    EXPECT_EQ(run.status, kExitFailed) << c.content;
    EXPECT_EQ(run.err, "tavkey: " + dir.File("in.txt") + c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.Read("names.dat"), kExisting);
    EXPECT_FALSE(dir.Exists("names.new"));
  }
}

TEST(Import, RefusesAFileTooLargeBeforeReadingIt) {
  TempDir dir;
  const int fd = open(dir.File("huge.csv").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxImportBytes) + 1), 0);  // sparse
  close(fd);
  const Outcome run = Tavkey(dir, {"--import", dir.File("huge.csv")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.err,
            "tavkey: " + dir.File("huge.csv") + ": larger than 256 MiB, too large to import\n");
  EXPECT_FALSE(dir.Exists("names.dat"));
}

TEST(Import, FileWithLfLineEndsIsLeftForTavkeyToConvert) {
  TempDir dir;
  dir.Write("names.dat", "A,,,,\nB,,,,\n");
  dir.Write("in.csv", "Name\nC\n");
  const Outcome run = Tavkey(dir, {"--import", dir.File("in.csv")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_NE(run.err.find("LF line ends"), std::string::npos);
  EXPECT_EQ(dir.Read("names.dat"), "A,,,,\nB,,,,\n");
}

TEST(CommandLine, UnknownOptionsGiveTheUsageAndStatus2) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--frobnicate"},
                                             {"--import"},
                                             {"--dry-run"},
                                             {"--import", "a.csv", "extra"},
                                             {"--export", "out.txt"},
                                             {"--export", "out.csv", "--dry-run"},
                                             {"--import", "a.csv", "--export", "b.csv"}}) {
    const Outcome run = Tavkey(dir, args);
    EXPECT_EQ(run.status, kExitUsage) << args[0];
    EXPECT_EQ(run.err.rfind("usage: tavkey", 0), 0u);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(dir.Exists("names.dat"));
}

// Records in the form TAVKEY writes them, with what each export format must carry through:
// commas, quotes, blanks at the ends, empty fields, code page bytes and a leading TAB.
const std::string kCanonical =
    "JOHN A. SMITH,123 MAIN STREET,APT 4B,\"SPRINGFIELD, IL 62704\",\r\n"
    "Pat \"Red\" O'Neil,\" 2 Oak \",,Box 7\\8;9,x\r\n"
    "Ren\x82 Dubois \xEA\xB0\xFF,,,,FRANCE\r\n"
    ",Only An Address,,,\r\n"
    "\" Blank\",a,b,c,d\r\n";

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, ExportThenImportIntoAnEmptyFolderGivesTheSameBytes) {
  TempDir from, to;
  from.Write("names.dat", kCanonical + "Dan,only,three\r\n");
  const std::string file = from.File(GetParam());
  const Outcome exported = Tavkey(from, {"--export", file});
  // The line that is no record is left out, and said so.
  EXPECT_EQ(exported.status, kExitPartial);
  EXPECT_EQ(exported.err, "names.dat: line 6 holds 3 fields, not 5; left out\n");
  EXPECT_EQ(exported.out, file + ": 5 records written as " +
                              (std::string(GetParam()).ends_with(".csv") ? "CSV" : "vCard 3.0") +
                              "\n");
  const Outcome imported = Tavkey(to, {"--import", file});
  EXPECT_EQ(imported.status, kExitDone) << imported.out;
  EXPECT_EQ(to.Read("names.dat"), kCanonical);
  EXPECT_FALSE(to.Exists("names.bak"));
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values("list.csv", "list.VCF"));

TEST(Export, WithoutANamesFileFails) {
  TempDir dir;
  const Outcome run = Tavkey(dir, {"--export", dir.File("out.csv")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.err, "tavkey: names.dat does not exist here; nothing exported\n");
  EXPECT_FALSE(dir.Exists("out.csv"));
}

// A fault of the names store is the command's report, not the end of a screen.
TEST(Export, NamesFileFaultIsTheReport) {
  TempDir dir;
  dir.Write("names.dat/x", "");
  const Outcome run = Tavkey(dir, {"--export", dir.File("out.csv")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.err, std::string("tavkey: names.dat: ") +
                         ErrorMessage(CodeNumber(ErrorCode::kPathFileAccessError)) +
                         "; nothing written\n");
  EXPECT_FALSE(dir.Exists("out.csv"));
}

TEST(Import, RowsWithCellsBeyondTheHeaderAreRefusedWithTheirLine) {
  TempDir dir;
  dir.Write("in.csv",
            "Name,Street,City\n"
            "Ann,1 Elm St,Town\n"
            "Bob,12 Main St, Apt 4,Springfield\n");
  const Outcome run = Tavkey(dir, {"--import", dir.File("in.csv")});
  EXPECT_EQ(run.status, kExitPartial);
  EXPECT_EQ(run.out, dir.File("in.csv") +
                         ": CSV, 2 contacts\n"
                         "line 2: added: Ann,1 Elm St,Town,,\n"
                         "line 3: refused (Bob): 1 cell beyond the 3 columns of the header\n"
                         "1 added, 0 of them converted to code page 437, 1 refused (0 "
                         "duplicates)\n");
  EXPECT_EQ(dir.Read("names.dat"), "Ann,1 Elm St,Town,,\r\n");
}

// A FIFO with no writer would hold the open for ever; a folder or a device is no list either.
TEST(Import, ANonRegularFileIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.File("folder"));
  for (const std::string& file : {dir.File("fifo"), dir.File("folder"), std::string("/dev/null")}) {
    SCOPED_TRACE(file);
    const Outcome run = Tavkey(dir, {"--import", file});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.err, "tavkey: " + file + ": not a regular file\n");
  }
  EXPECT_FALSE(dir.Exists("names.dat"));
}

// The export's temporary file is its own: a file of the user's beside the target, whatever its
// name, is left alone, and the target keeps its mode.
TEST(Export, LeavesTheFilesBesideItAloneAndKeepsTheTargetsMode) {
  TempDir dir;
  dir.Write("names.dat", "Ann,1 Elm St,,,\r\n");
  dir.Write("out.csv", "old");
  chmod(dir.File("out.csv").c_str(), 0600);
  dir.Write("out.csv.tmp", "the user's notes");
  const Outcome run = Tavkey(dir, {"--export", dir.File("out.csv")});
  EXPECT_EQ(run.status, kExitDone) << run.err;
  EXPECT_NE(dir.Read("out.csv").find("Ann"), std::string::npos);
  EXPECT_EQ(dir.Read("out.csv.tmp"), "the user's notes");
  struct stat st;
  ASSERT_EQ(stat(dir.File("out.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    entries.push_back(e.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"names.dat", "out.csv", "out.csv.tmp"}));
}

struct BlockedCase {
  const char* name;
  bool linked;        // names.dat a link to data/names.dat
  const char* entry;  // the folder that stands where the save writes
};

void PrintTo(const BlockedCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockedSave : public ::testing::TestWithParam<BlockedCase> {};

// A folder where names.new or names.bak goes: the report names that file, where it is.
TEST_P(BlockedSave, NamesTheFileThatFailed) {
  const BlockedCase& c = GetParam();
  TempDir dir;
  const std::string folder = c.linked ? dir.File("data") : dir.path();
  const std::string shown = c.linked ? folder + "/" + c.entry : c.entry;
  dir.Write(c.linked ? "data/names.dat" : "names.dat", kExisting);
  if (c.linked) std::filesystem::create_symlink("data/names.dat", dir.File("names.dat"));
  std::filesystem::create_directories(folder + "/" + c.entry + "/inside");
  dir.Write("in.csv", "Name\nNew One\n");
  const Outcome run = Tavkey(dir, {"--import", dir.File("in.csv")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.err, "tavkey: " + shown + ": " +
                         ErrorMessage(CodeNumber(ErrorCode::kPathFileAccessError)) +
                         "; nothing written\n");
  EXPECT_EQ(dir.Read("names.dat"), kExisting);
}

INSTANTIATE_TEST_SUITE_P(Files, BlockedSave,
                         ::testing::Values(BlockedCase{"new_file", false, "names.new"},
                                           BlockedCase{"backup", false, "names.bak"},
                                           BlockedCase{"new_file_beside_the_link_target", true,
                                                       "names.new"}));

std::vector<Contact> TwoContacts() {
  return ReadContacts("Name,City\nNew One,Here\nNew Two,There\n").contacts;
}

TEST(Import, KilledWhileWritingLeavesTheOldFileWhole) {
  for (const bool existed : {true, false}) {
    TempDir dir;
    if (existed) dir.Write("names.dat", kExisting);
    HeldChild child([&](const HeldChild::Hold& hold) {
      SetBeforeRenameHook(hold);
      ImportPlan plan;
      ImportContacts(dir.path(), TwoContacts(), true, nullptr, plan);
    });
    ASSERT_TRUE(child.WaitUntilHeld());
    // The whole import is on disk beside the old file when the kill comes.
    const std::string whole =
        (existed ? kExisting + "\r\n" : "") + "New One,Here,,,\r\nNew Two,There,,,\r\n";
    EXPECT_EQ(dir.Read("names.new"), whole);
    child.Kill(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(child.Wait()));
    EXPECT_EQ(dir.Exists("names.dat"), existed);
    if (existed) {
      EXPECT_EQ(dir.Read("names.dat"), kExisting);
    }
    // The next import is not disturbed by what was left.
    ImportPlan plan;
    ImportContacts(dir.path(), TwoContacts(), true, nullptr, plan);
    EXPECT_EQ(dir.Read("names.dat"), whole);
  }
}

TEST(Import, WaitsForASavingTavkeyThroughTheSameLockAndReadsItsSave) {
  TempDir dir;
  dir.Write("names.dat", kExisting);
  // Another TAVKEY is half way through changing line 1 when the import starts.
  HeldChild child([&](const HeldChild::Hold& hold) {
    SetBeforeRenameHook(hold);
    NamesStore(dir.path())
        .Replace(1, kExisting.substr(0, kExisting.find('\r')),
                 NameRecord{"CHANGED", "", "", "", ""});
  });
  ASSERT_TRUE(child.WaitUntilHeld());
  bool waited = false;
  ImportPlan plan;
  ImportContacts(
      dir.path(), TwoContacts(), true,
      [&] {
        waited = true;
        child.Release();
      },
      plan);
  EXPECT_TRUE(waited);
  child.Wait();
  EXPECT_EQ(dir.Read("names.dat"), "CHANGED,,,,\r\n" + kExisting.substr(kExisting.find('\n') + 1) +
                                       "\r\nNew One,Here,,,\r\nNew Two,There,,,\r\n");
}

}  // namespace
}  // namespace tavex
