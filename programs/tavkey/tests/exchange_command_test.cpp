#include "programs/tavkey/exchange_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "console/base/fatal.h"
#include "console/files/parallel_prefilter.h"
#include "console/testing/held_child.h"
#include "console/testing/temp_dir.h"
#include "console/testing/test_text.h"
#include "exchange/contact_reader.h"
#include "exchange/contact_writers.h"
#include "exchange/cp437_conversion.h"
#include "exchange/tests/export_reference.h"
#include "names/names_parser.h"
#include "store/names_import.h"
#include "store/names_store.h"
#include "store/record_writer.h"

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

// Each fixture is shaped like a real program's export; FILE.names.dat holds the records as its
// countries' posts write the addresses, FILE.report what the user is told.
TEST_P(ImportFixtures, GiveTheExpectedNamesFileAndReport) {
  const FixtureCase& c = GetParam();
  const std::string input = kTestData + "/" + c.file;
  TempDir dir;
  const Outcome run = Tavkey(dir, {"--import", input});
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_EQ(dir.Read("names.dat"), testing::Slurp(input + ".names.dat"));
  EXPECT_EQ(run.out, kTestData + "/" + testing::Slurp(input + ".report"));
  EXPECT_FALSE(dir.Exists("names.new"));
  // The same file again adds nothing: every contact is now a duplicate or refused as before.
  const std::string first = dir.Read("names.dat");
  const Outcome again = Tavkey(dir, {"--import", input});
  EXPECT_EQ(again.status, kExitPartial);
  EXPECT_NE(again.out.find("0 added"), std::string::npos) << again.out;
  EXPECT_EQ(dir.Read("names.dat"), first);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, ImportFixtures,
    ::testing::Values(
        FixtureCase{"spreadsheet.csv", kExitPartial}, FixtureCase{"semicolon-bom.csv", kExitDone},
        FixtureCase{"phone-2.1.vcf", kExitDone}, FixtureCase{"contacts-3.0.vcf", kExitPartial},
        FixtureCase{"label-4.0.vcf", kExitDone}, FixtureCase{"addressbook", kExitDone},
        FixtureCase{"google-new.csv", kExitDone}, FixtureCase{"google-legacy.csv", kExitDone},
        FixtureCase{"outlook-1252.csv", kExitDone}, FixtureCase{"outlook-utf8.csv", kExitDone},
        FixtureCase{"thunderbird.csv", kExitDone}, FixtureCase{"iphone-3.0.vcf", kExitDone},
        FixtureCase{"android-2.1.vcf", kExitDone}, FixtureCase{"nextcloud-4.0.vcf", kExitDone}));

// What the import's options change, each against the same kind of input.
struct OptionCase {
  const char* name;
  std::string input;
  std::vector<std::string> options;
  int status;
  std::string names;     // names.dat after the import
  std::string reported;  // a line of the report
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class ImportOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ImportOptions, ChangeWhatComesIn) {
  const OptionCase& c = GetParam();
  TempDir dir;
  dir.Write("in.txt", c.input);
  std::vector<std::string> args = {"--import", dir.File("in.txt")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome run = Tavkey(dir, args);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_EQ(dir.Exists("names.dat") ? dir.Read("names.dat") : "", c.names) << run.out;
  EXPECT_NE(run.out.find(c.reported), std::string::npos) << run.out;
}

const std::string kCyrillic =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\r\n"
    "ADR:;;Tverskaya 7;Moskva;;125009;RU\r\nEND:VCARD\r\n";

INSTANTIATE_TEST_SUITE_P(
    Options, ImportOptions,
    ::testing::Values(
        OptionCase{"Windows-1252 guessed for CSV without a byte-order mark",
                   "Name,City,Postcode,Country\nRen\xE9 L\xE9vy,Paris,75002,France\n",
                   {},
                   kExitDone,
                   "Ren\x82 L\x82vy,75002 Paris,France,,\r\n",
                   "CSV, 1 contact, read as WINDOWS-1252 (not UTF-8 and no byte-order mark; "
                   "--charset NAME reads another)"},
        OptionCase{"--charset for a CSV file",
                   "Name,City,Postcode,Country\n\xA3ukasz,Gda\xF1sk,80-827,Polska\n",
                   {"--charset", "ISO-8859-2"},
                   kExitDone,
                   "Lukasz,80-827 Gdansk,Polska,,\r\n",
                   "CSV, 1 contact, read as ISO-8859-2"},
        OptionCase{"--charset for the vCard values that name none",
                   "BEGIN:VCARD\r\nFN:\xE9\xD7\xC1\xCE\r\nADR:;;;Moskva;;125009;RU\r\n"
                   "END:VCARD\r\n",
                   {"--charset", "KOI8-R"},
                   kExitDone,
                   "Ivan,Moskva,125009,RUSSIA,\r\n",
                   "Name romanised: \"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\" -> \"Ivan\""},
        OptionCase{"a name in another script is romanised",
                   kCyrillic,
                   {},
                   kExitDone,
                   "Ivan,Tverskaya 7,Moskva,125009,RUSSIA\r\n",
                   "1 added, 1 of them converted to code page 437 (1 romanised)"},
        OptionCase{"--strict refuses it as before",
                   kCyrillic,
                   {"--strict"},
                   kExitPartial,
                   "",
                   "refused (\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD): Name holds \xD0\x98, which "
                   "code page 437 cannot hold"},
        OptionCase{"--home-country leaves its country line out",
                   "Name,Street,City,Postcode,Country\nA,Hauptstr. 1,Berlin,10115,Deutschland\n"
                   "B,Rue 1,Paris,75002,France\nC,Ring 2,Bonn,53111,\n",
                   {"--home-country", "DE"},
                   kExitDone,
                   "A,Hauptstr. 1,10115 Berlin,,\r\nB,Rue 1,75002 Paris,France,\r\n"
                   "C,Ring 2,53111 Bonn,,\r\n",
                   "    country \"Deutschland\" left out: the home country"},
        OptionCase{"contacts without an address are skipped",
                   "Name,City\nA,\nB,X\n",
                   {},
                   kExitDone,
                   "B,X,,,\r\n",
                   "line 2: skipped (A): no postal address"},
        OptionCase{"--keep-empty brings them in",
                   "Name,City\nA,\nB,X\n",
                   {"--keep-empty"},
                   kExitDone,
                   "A,,,,\r\nB,X,,,\r\n",
                   "2 added"}));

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
  const Outcome run = Tavkey(dir, {"--import", dir.File("in.vcf"), "--keep-empty"});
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
                                             {"--export", "out.csv", "--dry-run"},
                                             {"--import", "a.csv", "--export", "b.csv"}}) {
    const Outcome run = Tavkey(dir, args);
    EXPECT_EQ(run.status, kExitUsage) << args[0];
    EXPECT_EQ(run.err.rfind("usage: tavkey", 0), 0u);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(dir.Exists("names.dat"));
}

TEST(CommandLine, AnExportOfAnUnknownKindSaysWhichAreKnown) {
  TempDir dir;
  const Outcome run = Tavkey(dir, {"--export", "out.txt"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "tavkey: out.txt: not a kind of file tavkey writes; the kinds known are .csv (Google "
            "Contacts or Thunderbird CSV), .vcf (vCard 3.0 or 4.0) and .abook (abook's address "
            "book)\n");
  EXPECT_NE(run.err.find("usage: tavkey"), std::string::npos);
  const Outcome charset = Tavkey(dir, {"--import", "in.csv", "--charset", "NO-SUCH-SET"});
  EXPECT_EQ(charset.status, kExitUsage);
  EXPECT_EQ(charset.err, "tavkey: --charset NO-SUCH-SET: the unknown character set NO-SUCH-SET\n");
}

// Records in the form TAVKEY writes them, with what each export format must carry through:
// commas, quotes, blanks at the ends, empty fields, code page bytes, a leading TAB and a name
// without an address.
const std::string kCanonical =
    "JOHN A. SMITH,123 MAIN STREET,APT 4B,\"SPRINGFIELD, IL 62704\",\r\n"
    "Pat \"Red\" O'Neil,\" 2 Oak \",,Box 7\\8;9,x\r\n"
    "Ren\x82 Dubois \xEA\xB0\xFF,,,,FRANCE\r\n"
    ",Only An Address,,,\r\n"
    "\" Blank\",a,b,c,d\r\n"
    "Name Only,,,,\r\n";

// Addresses as they are typed, one a country's format: what a format that keeps only the
// parts (Thunderbird's CSV, abook) carries back.
const std::string kTypical =
    "JOHN A. SMITH,123 MAIN STREET,APT 4B,\"SPRINGFIELD, IL 62704\",\r\n"
    "Anna Schmidt,Hauptstra\xE1"
    "e 5,10115 Berlin,GERMANY,\r\n"
    "Ren\x82 Dubois,12 rue de la Paix,75002 Paris,FRANCE,\r\n"
    "Dan Brown,7 Elm Road,Oxford,OX1 2JD,UNITED KINGDOM\r\n"
    "Marie Tremblay,1 Rue Sparks,OTTAWA ON  K1A 0B1,CANADA,\r\n"
    "Jo\xA2o Silva,\"Rua Augusta, 100\",S\xA0o Paulo - SP,01310-100,BRAZIL\r\n";

struct RoundTripCase {
  const char* file;
  std::vector<std::string> options;
  const char* written_as;
  const std::string* records;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.file << " " << c.written_as;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ExportThenImportIntoAnEmptyFolderGivesTheSameBytes) {
  const RoundTripCase& c = GetParam();
  TempDir from, to;
  from.Write("names.dat", *c.records + "Dan,only,three\r\n");
  const std::string file = from.File(c.file);
  std::vector<std::string> args = {"--export", file};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome exported = Tavkey(from, args);
  // The line that is no record is left out, and said so.
  const int records = static_cast<int>(std::count(c.records->begin(), c.records->end(), '\n'));
  EXPECT_EQ(exported.status, kExitPartial);
  EXPECT_EQ(exported.err, "names.dat: line " + std::to_string(records + 1) +
                              " holds 3 fields, not 5; left out\n");
  EXPECT_EQ(exported.out,
            file + ": " + std::to_string(records) + " records written as " + c.written_as + "\n");
  const Outcome imported = Tavkey(to, {"--import", file, "--keep-empty"});
  EXPECT_EQ(imported.status, kExitDone) << imported.out;
  EXPECT_EQ(to.Read("names.dat"), *c.records) << imported.out;
  EXPECT_FALSE(to.Exists("names.bak"));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(
        RoundTripCase{"list.csv", {}, "CSV (Google Contacts)", &kCanonical},
        RoundTripCase{"list.VCF", {}, "vCard 3.0", &kCanonical},
        RoundTripCase{"list.vcf", {"--vcard-version", "4.0"}, "vCard 4.0", &kCanonical},
        RoundTripCase{"typical.csv", {}, "CSV (Google Contacts)", &kTypical},
        RoundTripCase{"typical.vcf", {}, "vCard 3.0", &kTypical},
        RoundTripCase{
            "typical.csv", {"--csv-columns", "thunderbird"}, "CSV (Thunderbird)", &kTypical},
        RoundTripCase{"typical.abook", {}, "abook", &kTypical}));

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

// What the former writers made of a whole list, one a kind of export, and a record as they
// took it.
std::string FormerGoogleCsv(const std::vector<RecordFields>& r) {
  return reference::WriteCsv(r, CsvColumns::kGoogle, {});
}
std::string FormerThunderbirdCsv(const std::vector<RecordFields>& r) {
  return reference::WriteCsv(r, CsvColumns::kThunderbird, {});
}
std::string FormerVCards3(const std::vector<RecordFields>& r) {
  return reference::WriteVCards(r, 3, {});
}
std::string FormerVCards4(const std::vector<RecordFields>& r) {
  return reference::WriteVCards(r, 4, {});
}
std::string FormerAbook(const std::vector<RecordFields>& r) {
  return reference::WriteAbook(r, {});
}
RecordFields FieldsOf(const NameRecord& r) {
  return {r.name, r.address1, r.address2, r.address3, r.address4};
}

// A kind of export: the file it is written to, the options after --export FILE, and what the
// former writers made of a whole list.
struct ExportCase {
  const char* name;  // after "out" in the file's name
  std::vector<std::string> args;
  std::string (*whole)(const std::vector<RecordFields>&);
  std::string file() const { return std::string("out") + name; }
};

void PrintTo(const ExportCase& c, std::ostream* os) {
  *os << c.file();
}

std::string ExportCaseName(const ::testing::TestParamInfo<ExportCase>& info) {
  std::string name = info.param.file();
  for (char& ch : name) ch = ch == '.' ? '_' : ch;
  return name;
}

const ExportCase kGoogleCsv{".csv", {}, FormerGoogleCsv};
const ExportCase kThunderbirdCsv{
    "_thunderbird.csv", {"--csv-columns", "thunderbird"}, FormerThunderbirdCsv};
const ExportCase kVCards3{".vcf", {}, FormerVCards3};
const ExportCase kVCards4{"_4.vcf", {"--vcard-version", "4.0"}, FormerVCards4};
const ExportCase kAbook{".abook", {}, FormerAbook};

// The export of names.dat to the kind's file.
Outcome Export(const TempDir& dir, const ExportCase& kind) {
  std::vector<std::string> args = {"--export", dir.File(kind.file())};
  args.insert(args.end(), kind.args.begin(), kind.args.end());
  return Tavkey(dir, args);
}

class LargeExport : public ::testing::TestWithParam<ExportCase> {};

// Written a record at a time in pieces of the output, on threads: the same bytes as the former
// writers made of the whole list at once (abook's entries numbered on across the pieces), the
// line that is no record left out.
TEST_P(LargeExport, IsTheWholeListWrittenAtOnce) {
  const ExportCase& c = GetParam();
  TempDir dir;
  std::string names;
  std::vector<RecordFields> records;
  const std::vector<NamesLine> typical = ParseNames(kTypical).lines;
  for (int i = 0; i < 24000; ++i) {
    NameRecord r = typical[static_cast<std::size_t>(i) % typical.size()].Record();
    r.name += ' ';
    r.name += std::to_string(i);
    records.push_back(FieldsOf(r));
    names += RecordLine(r);
    if (i == 12000) names += "Dan,only,three\r\n";
  }
  dir.Write("names.dat", names);
  const Outcome run = Export(dir, c);
  EXPECT_EQ(run.status, kExitPartial);
  EXPECT_EQ(run.err, "names.dat: line 12002 holds 3 fields, not 5; left out\n");
  const std::string expected = c.whole(records);
  ASSERT_GT(expected.size(), std::size_t{2} << 20);
  EXPECT_TRUE(dir.Read(c.file()) == expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargeExport, ::testing::Values(kGoogleCsv, kVCards3, kAbook),
                         ExportCaseName);

class OddLinesExport : public ::testing::TestWithParam<ExportCase> {};

// Lines another editor may leave: quotes, blanks, a NUL, an LF inside a line, code page bytes,
// lines that are no records, an end mark with lines after it, and an open last line ending
// in a comma. The records among them come out as the former writers made them.
TEST_P(OddLinesExport, AreTheFormerBytes) {
  const ExportCase& c = GetParam();
  TempDir dir;
  using namespace std::string_literals;
  const std::string names =
      "A B,\"1 Main St, Apt 2\",,\"SPRINGFIELD, IL 62704\",USA\r\n"
      "\"Q \"\"x\"\" y\",  pad  ,\0nul,\"a\nb\",\x82t\xE9\r\n"
      "short,line\r\n"
      "  pad  ,\"a\nb\",\x82t\xE9,\"x, y\",\r\n"
      "z,1,2,3,4\r\n"
      "y,a,b,c,"s;
  dir.Write("names.dat", names + "\x1a" + "after,the,end,mark,x\r\n");
  std::vector<RecordFields> records;
  for (const NamesLine& line : ParseNames(names).lines) {
    if (line.fields.size() != 5) continue;
    const NameRecord r = line.Record();
    records.push_back(FieldsOf(r));
  }
  ASSERT_EQ(records.size(), 4u);
  const Outcome run = Export(dir, c);
  EXPECT_EQ(run.status, kExitPartial);
  EXPECT_EQ(run.err,
            "names.dat: line 2 holds 7 fields, not 5; left out\n"
            "names.dat: line 3 holds 2 fields, not 5; left out\n");
  EXPECT_EQ(dir.Read(c.file()), c.whole(records));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddLinesExport,
                         ::testing::Values(kGoogleCsv, kThunderbirdCsv, kVCards3, kVCards4, kAbook),
                         ExportCaseName);

// names.dat is read past once for the duplicates: each is named by the first line that holds
// it, however far in, and the report keeps the order of the file among the other refusals.
TEST(Import, DuplicatesFarIntoNamesDatKeepTheirPlaceInTheReport) {
  TempDir dir;
  std::string names;
  for (int i = 1; i <= 20000; ++i) {
    names += "Person " + std::to_string(i) + ",1 Main St,,SPRINGFIELD,\r\n";
  }
  names += "Zed Last,9 End Rd,,,\r\n" + names;
  dir.Write("in.csv",
            "Name,Address 1\n"
            "Zed Last,9 End Rd\n"
            "Ann,\"1 \"\"A\"\", B\"\n"
            "New Name,2 New St\n"
            "Person 19999,1 Main St\n");
  // Without the city the last contact is no duplicate of line 19999. The file is read on this
  // thread alone, and in regions on threads.
  const ParallelPlan saved = CurrentParallelPlan();
  for (const ParallelPlan& plan : {ParallelPlan{1}, ParallelPlan{4, 4096, 8192, 1024}}) {
    SCOPED_TRACE(plan.threads == 1 ? "one thread" : "threads");
    dir.Write("names.dat", names);
    CurrentParallelPlan() = plan;
    const Outcome run = Tavkey(dir, {"--import", dir.File("in.csv")});
    CurrentParallelPlan() = saved;
    EXPECT_EQ(run.status, kExitPartial);
    EXPECT_EQ(run.out, dir.File("in.csv") +
                           ": CSV, 4 contacts\n"
                           "line 2: refused (Zed Last): a duplicate of line 20001 of names.dat\n"
                           "line 3: refused (Ann): Address #1 cannot hold a double quote and a "
                           "comma together\n"
                           "line 4: added: New Name,2 New St,,,\n"
                           "line 5: added: Person 19999,1 Main St,,,\n"
                           "2 added, 0 of them converted to code page 437, 2 refused (1 "
                           "duplicate)\n");
    EXPECT_EQ(dir.Read("names.dat"),
              names + "New Name,2 New St,,,\r\nPerson 19999,1 Main St,,,\r\n");
    EXPECT_EQ(dir.Read("names.bak"), names);
  }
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
  dir.Write("in.csv", "Name,City\nNew One,Here\n");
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

// Contacts are read through twice, once to look names.dat through and once to write. When
// the second reading fails (the file changed meanwhile), nothing is put in place and that
// reading's fault is what comes out, not a fault of the new file.
TEST(Import, ASecondReadingThatFailsLeavesNamesDatAndSaysWhy) {
  struct Quiet : ImportReport {
    void Added(const ImportedRecord&) override {}
    void Refused(const RefusedContact&) override {}
    void Skipped(const SkippedContact&) override {}
  };
  TempDir dir;
  dir.Write("names.dat", kExisting);
  const std::vector<Contact> contacts = TwoContacts();
  int readings = 0;
  const ContactPass pass = [&](const ContactTake& take) {
    if (++readings > 1) throw std::runtime_error("contacts.csv: changed while it was read");
    for (const Contact& c : contacts) {
      if (!take(c)) return;
    }
  };
  NamesStore store(dir.path());
  Quiet report;
  try {
    ImportContacts(store, pass, true, report);
    ADD_FAILURE() << "the import went on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "contacts.csv: changed while it was read");
  }
  EXPECT_GT(readings, 1);
  EXPECT_EQ(dir.Read("names.dat"), kExisting);
  EXPECT_FALSE(dir.Exists("names.new"));
}

// A list of contacts longer than the blocks it is read in, some of them already in names.dat
// (far in and more than once), some refused, some without an address, as CSV or as vCards.
struct LargeImportCase {
  const char* name;
  bool cards;
  int count;
};

void PrintTo(const LargeImportCase& c, std::ostream* os) {
  *os << c.name;
}

std::string LargeInput(bool cards, int count) {
  std::string out = cards ? "" : "Name,Street,City,ZIP,Country\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string name = i % 7 == 0    ? "\xC5\x81ukasz Wi\xC5\x9Bniewski " + n
                             : i % 11 == 0 ? "Pat \"Red\" O'Neil " + n
                                           : "Person " + n;
    const std::string street = i % 11 == 0 ? "1 \"A\", B" : n + " Main Street North";
    const std::string city = i % 13 == 0 ? "" : "Springfield";
    const std::string zip = i % 13 == 0 ? "" : "627" + std::to_string(i % 100);
    const std::string country = i % 13 == 0 ? "" : i % 2 ? "USA" : "Deutschland";
    const bool empty = i % 17 == 0;
    if (cards) {
      out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nTEL:+1 555 " + n +
             "\r\nPHOTO;ENCODING=BASE64:" + std::string(40, 'Q') + "\r\n " + std::string(40, 'Q');
      if (!empty) {
        out += "\r\nADR;TYPE=home:;;" + street + ";" + city + ";;" + zip + ";" + country;
      }
      out += "\r\nEND:VCARD\r\n";
    } else {
      // Quotes doubled inside quoted cells.
      const auto quoted = [](const std::string& text) {
        std::string q = "\"";
        for (const char c : text) {
          q += c;
          if (c == '"') q += '"';
        }
        return q + "\"";
      };
      out += name.find('"') != std::string::npos ? quoted(name) : name;
      if (!empty) out += ',' + quoted(street) + ',' + city + ',' + zip + ',' + country;
      out += "\r\n";
    }
  }
  return out;
}

// "line N: added", "line N: refused: WHY", ...: what the report says of each contact, in order.
std::vector<std::string> Outcomes(const std::string& report) {
  std::vector<std::string> out;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("line ")) continue;
    const std::size_t word = line.find(": ") + 2;
    std::string outcome = line.substr(0, line.find_first_of(" :(", word));
    if (outcome.ends_with("refused")) outcome += ": " + line.substr(line.find("): ") + 3);
    out.push_back(outcome);
  }
  return out;
}

class LargeImport : public ::testing::TestWithParam<LargeImportCase> {};

// The import reads the contacts a block at a time, twice, and names.dat once: it adds and
// tells what the plan of all the contacts read whole against all of names.dat gives.
TEST_P(LargeImport, AddsAndReportsWhatThePlanOfTheWholeGives) {
  const LargeImportCase& c = GetParam();
  const std::string input = LargeInput(c.cards, c.count);
  ASSERT_GT(input.size(), std::size_t{1} << 20);
  const std::vector<Contact> contacts = ReadContacts(input).contacts;
  const Cp437Converter converter;
  // names.dat holds the records of some of the contacts already, far in.
  std::vector<Contact> some;
  for (std::size_t i = 0; i < contacts.size(); i += 5) some.push_back(contacts[i]);
  std::string names;
  for (int i = 0; i < 3000; ++i) names += "Old Record " + std::to_string(i) + ",1 Old Rd,,,\r\n";
  int names_line = 3000;
  std::string twice;  // the report's line of a contact whose record names.dat holds twice
  for (const ImportedRecord& r : PlanImport(some, NamesFile{}, converter).added) {
    names += RecordLine(r.record);
    ++names_line;
    if (r.line % 3 == 0) {
      names += RecordLine(r.record);
      if (twice.empty()) {
        twice = "line " + std::to_string(r.line) + ": refused: a duplicate of line " +
                std::to_string(names_line) + " of names.dat";
      }
      ++names_line;
    }
  }
  TempDir dir;
  dir.Write("names.dat", names);
  dir.Write("in.txt", input);
  const ImportPlan plan = PlanImport(contacts, ParseNames(names), converter);
  std::vector<std::string> expected;
  std::size_t at[3] = {0, 0, 0};
  for (std::size_t k = 0; k < contacts.size(); ++k) {
    const int line = contacts[k].line;
    const char* word = nullptr;
    if (at[0] < plan.added.size() && plan.added[at[0]].line == line) ++at[0], word = "added";
    std::string why;
    if (at[1] < plan.refused.size() && plan.refused[at[1]].line == line) {
      why = ": " + plan.refused[at[1]++].reason;
      word = "refused";
    }
    if (at[2] < plan.skipped.size() && plan.skipped[at[2]].line == line) ++at[2], word = "skipped";
    ASSERT_NE(word, nullptr) << line;
    expected.push_back("line " + std::to_string(line) + ": " + word + why);
  }
  ASSERT_GT(plan.refused.size(), contacts.size() / 5);
  const Outcome run = Tavkey(dir, {"--import", dir.File("in.txt")});
  EXPECT_EQ(run.status, kExitPartial) << run.err;
  EXPECT_EQ(Outcomes(run.out), expected);
  // The first of the lines that hold it is named.
  const std::vector<std::string> told = Outcomes(run.out);
  EXPECT_NE(std::find(told.begin(), told.end(), twice), told.end()) << twice;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), dir.File("in.txt") + ": " +
                                                       (c.cards ? "vCard" : "CSV") + ", " +
                                                       std::to_string(c.count) + " contacts");
  const std::string added = std::to_string(plan.added.size()) + " added, ";
  EXPECT_NE(run.out.find('\n' + added), std::string::npos);
  std::string written = names;
  for (const ImportedRecord& r : plan.added) written += RecordLine(r.record);
  EXPECT_TRUE(dir.Read("names.dat") == written);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargeImport,
                         ::testing::Values(LargeImportCase{"csv", false, 20000},
                                           LargeImportCase{"vcards", true, 12000}));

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
