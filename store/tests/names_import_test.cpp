#include "store/names_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/testing/print_case.h"
#include "console/testing/temp_dir.h"
#include "names/names_parser.h"

namespace tavex {
namespace {

using testing::PrintTo;
using testing::TempDir;

// A record twice (lines 1 and 4), a quoted name, and a line that is no record.
constexpr const char* kNames =
    "Old One,1 Old Rd,,,\r\n"
    "\"Old, Two\",2 Old Rd,,,\r\n"
    "a stray line\r\n"
    "Old One,1 Old Rd,,,\r\n"
    "Old Three,3 Old Rd,,,\r\n";

// A contact whose address lines come as they are; no street is a contact without a postal
// address, and a refusal is the reader's.
struct Person {
  const char* name;
  const char* street = "";
  const char* refusal = "";
};

Contact ContactOf(const Person& p, int line) {
  Contact c;
  c.line = line;
  c.name = p.name;
  if (*p.street != '\0') c.lines = std::vector<std::string>{p.street};
  c.refusal = p.refusal;
  return c;
}

std::vector<Contact> ContactsOf(const std::vector<Person>& people) {
  std::vector<Contact> out;
  for (const Person& p : people) out.push_back(ContactOf(p, static_cast<int>(out.size()) + 2));
  return out;
}

const Person kNewA{"New A", "10 New St"};
const Person kNewB{"New B", "11 New St"};
const Person kOldOne{"Old One", "1 Old Rd"};      // lines 1 and 4
const Person kOldTwo{"Old, Two", "2 Old Rd"};     // line 2
const Person kOldThree{"Old Three", "3 Old Rd"};  // line 5
const Person kRefused{"Bad", "1 Bad Rd", "1 cell beyond the 1 column of the header"};
const Person kNoAddress{"Nobody"};

// Every line of a plan, as its report tells it.
std::vector<std::string> Told(const ImportPlan& plan) {
  std::vector<std::string> out;
  for (const ImportedRecord& r : plan.added) {
    out.push_back(std::to_string(r.line) + " added " + std::string(r.text.begin(), r.text.end()));
  }
  for (const RefusedContact& r : plan.refused) {
    out.push_back(std::to_string(r.line) + " refused " + r.name + ": " + r.reason +
                  (r.duplicate ? " (duplicate)" : ""));
  }
  for (const SkippedContact& s : plan.skipped) {
    out.push_back(std::to_string(s.line) + " skipped " + s.name);
  }
  return out;
}

std::set<std::string> Entries(const TempDir& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    out.insert(e.path().filename().string());
  }
  return out;
}

// An import into a fresh folder holding kNames: what it tells, and the folder after.
struct Imported {
  ImportResult result = ImportResult::kDone;
  std::vector<std::string> told;
  std::string names, backup;
  std::set<std::string> entries;
};

Imported Import(const std::vector<Contact>& contacts, bool write, std::size_t batch) {
  TempDir dir;
  dir.Write("names.dat", kNames);
  ImportSettings settings;
  settings.batch = batch;
  ImportPlan plan;
  Imported out;
  out.result = ImportContacts(dir.path(), contacts, write, {}, plan, settings);
  out.told = Told(plan);
  out.names = dir.Read("names.dat");
  out.backup = dir.Exists("names.bak") ? dir.Read("names.bak") : "(none)";
  out.entries = Entries(dir);
  return out;
}

struct BatchCase {
  const char* name;
  std::size_t batch;
  std::vector<Person> people;
};

class BatchEdges : public ::testing::TestWithParam<BatchCase> {};

// names.dat is read once a batch; what crosses a batch's edge is told and added as one
// reading of all the contacts tells and adds it, and as the plan of the whole file in memory.
TEST_P(BatchEdges, TellAndAddWhatOneBatchDoes) {
  const BatchCase& c = GetParam();
  const std::vector<Contact> contacts = ContactsOf(c.people);
  const Cp437Converter converter;
  const std::vector<std::string> planned =
      Told(PlanImport(contacts, ParseNames(kNames), converter));
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "written" : "dry run");
    const Imported whole = Import(contacts, write, ImportSettings{}.batch);
    const Imported batched = Import(contacts, write, c.batch);
    EXPECT_EQ(whole.told, planned);
    EXPECT_EQ(batched.told, whole.told);
    EXPECT_EQ(batched.result, whole.result);
    EXPECT_EQ(batched.names, whole.names);
    EXPECT_EQ(batched.backup, whole.backup);
    EXPECT_EQ(batched.entries, whole.entries);  // no scratch file left behind
  }
}

INSTANTIATE_TEST_SUITE_P(
    Import, BatchEdges,
    ::testing::Values(
        BatchCase{"DuplicateOfNamesDatInTheSecondBatch", 2, {kNewA, kNewB, kOldThree, kNewB}},
        BatchCase{"DuplicateOfAContactInAnEarlierBatch", 2, {kNewA, kNewB, kNewA}},
        BatchCase{"DuplicatesWithinOneBatch", 4, {kNewA, kOldOne, kNewA, kOldOne, kOldTwo}},
        BatchCase{"RefusedContactAtABatchEdge", 2, {kNewA, kOldOne, kRefused, kOldThree, kNewB}},
        BatchCase{"SkippedContactAtABatchEdge", 1, {kOldTwo, kNoAddress, kOldThree, kNewA}},
        BatchCase{"FirstOfTwoLinesInEveryBatch", 1, {kOldOne, kNewA, kOldOne, kOldOne}},
        BatchCase{"BatchesExactlyFull", 2, {kNewA, kOldOne, kNewB, kOldThree}},
        BatchCase{"OnlyDuplicatesInManyBatches", 1, {kOldThree, kOldTwo, kOldOne, kOldThree}},
        BatchCase{"LastBatchOfOne", 3, {kOldOne, kNewA, kOldTwo, kNewB}}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

// Contacts that cannot be read to their end stop the import after batches were looked for:
// nothing is written and nothing is left beside names.dat.
TEST(ImportBatches, AFaultAfterSomeBatchesLeavesTheFolderAsItWas) {
  TempDir dir;
  dir.Write("names.dat", kNames);
  const std::set<std::string> before = Entries(dir);
  const std::vector<Contact> contacts = ContactsOf({kNewA, kOldOne, kNewB, kOldThree, kNewA});
  const ContactPass failing = [&](const ContactTake& take) {
    for (const Contact& contact : contacts) {
      if (!take(contact)) return;
    }
    throw std::runtime_error("the file changed");
  };
  struct Quiet : ImportReport {
    void Added(const ImportedRecord&) override {}
    void Refused(const RefusedContact&) override {}
    void Skipped(const SkippedContact&) override {}
  } report;
  ImportSettings settings;
  settings.batch = 2;
  NamesStore store(dir.path());
  EXPECT_THROW(ImportContacts(store, failing, true, report, settings), std::runtime_error);
  EXPECT_EQ(dir.Read("names.dat"), kNames);
  EXPECT_EQ(Entries(dir), before);
}

}  // namespace
}  // namespace tavex
