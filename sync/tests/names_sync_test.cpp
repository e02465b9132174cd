#include "sync/names_sync.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "console/testing/print_case.h"
#include "store/names_store.h"
#include "sync_fixture.h"

namespace tavex {
namespace {

using testing::FullCard;
using testing::LineOf;
using testing::PrintTo;
using testing::SyncFolderFixture;

const std::string kJohn = LineOf("John Smith", "1 Main St", "Springfield");
const std::string kJohnHigh = LineOf("John Smith", "2 High St", "Springfield");
const std::string kJohnLow = LineOf("John Smith", "3 Low St", "Springfield");
const std::string kMary = LineOf("Mary Jones", "5 Oak Ave", "Riverside");
const std::string kAnn = LineOf("Ann Lee", "9 Elm St", "Dover");

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> Reports(const SyncPlan& plan) {
  std::vector<std::string> out;
  for (const SyncChange& c : plan.changes) out.push_back(DescribeChange(c));
  return Sorted(out);
}

// John and Mary on the server, brought into an empty names.dat by a first sync.
class SyncedFolder : public SyncFolderFixture {
 public:
  SyncedFolder() {
    WriteNames({});
    WriteCard("john.vcf", FullCard("john", "John Smith", "1 Main St", "Springfield"));
    WriteCard("mary.vcf", FullCard("mary", "Mary Jones", "5 Oak Ave", "Riverside"));
    Sync();
  }
};

struct EditCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> tavkey;     // names.dat's lines edited
  std::map<std::string, std::optional<std::string>> server;  // cards written or removed
  std::vector<std::string> both;                             // the records on each side after
  std::vector<std::string> reports;
};

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, CarriesTheEditsAcrossAndThenRestsQuiet) {
  const EditCase& c = GetParam();
  SyncedFolder f;
  ASSERT_EQ(f.NamesRecords(), Sorted({kJohn, kMary}));
  std::vector<std::string> lines = f.NamesLines();
  if (c.tavkey) c.tavkey(lines);
  f.WriteNames(lines);
  for (const auto& [file, bytes] : c.server) f.WriteCard(file, bytes);

  const auto before = f.Snapshot();
  const SyncPlan dry = f.Sync(true);
  EXPECT_EQ(f.Snapshot(), before) << "a dry run wrote";
  EXPECT_EQ(Reports(dry), Sorted(c.reports));

  const SyncPlan plan = f.Sync();
  EXPECT_EQ(Reports(plan), Sorted(c.reports));
  EXPECT_EQ(f.NamesRecords(), Sorted(c.both));
  EXPECT_EQ(f.CardRecords(), Sorted(c.both));

  const auto after = f.Snapshot();
  const SyncPlan again = f.Sync();
  EXPECT_TRUE(again.changes.empty());
  EXPECT_EQ(f.Snapshot(), after) << "a second sync wrote";
}

const std::string kJohnHighCard = FullCard("john", "John Smith", "2 High St", "Springfield");
const std::string kJohnLowCard = FullCard("john", "John Smith", "3 Low St", "Springfield");

INSTANTIATE_TEST_SUITE_P(
    Sync, EditTable,
    ::testing::Values(
        EditCase{"server_adds",
                 {},
                 {{"ann.vcf", FullCard("ann", "Ann Lee", "9 Elm St", "Dover")}},
                 {kJohn, kMary, kAnn},
                 {"names.dat: added Ann Lee"}},
        EditCase{"server_changes",
                 {},
                 {{"john.vcf", kJohnHighCard}},
                 {kJohnHigh, kMary},
                 {"names.dat: changed John Smith"}},
        EditCase{"server_removes",
                 {},
                 {{"mary.vcf", std::nullopt}},
                 {kJohn},
                 {"names.dat: removed Mary Jones"}},
        EditCase{"tavkey_adds",
                 [](auto& l) { l.push_back(kAnn); },
                 {},
                 {kJohn, kMary, kAnn},
                 {"server: added Ann Lee"}},
        EditCase{"tavkey_changes",
                 [](auto& l) { l[0] = kJohnHigh; },
                 {},
                 {kJohnHigh, kMary},
                 {"server: changed John Smith"}},
        EditCase{"tavkey_removes",
                 [](auto& l) { l.erase(l.begin() + 1); },
                 {},
                 {kJohn},
                 {"server: removed Mary Jones"}},
        EditCase{"tavkey_renames",
                 [](auto& l) { l[0] = LineOf("Johnny Smith", "1 Main St", "Springfield"); },
                 {},
                 {LineOf("Johnny Smith", "1 Main St", "Springfield"), kMary},
                 {"server: changed Johnny Smith"}},
        EditCase{"both_change",
                 [](auto& l) { l[0] = kJohnHigh; },
                 {{"john.vcf", kJohnLowCard}},
                 {kJohnHigh, kJohnLow, kMary},
                 {"names.dat: John Smith changed as on the server; TAVEX's version is kept beside "
                  "it",
                  "server: John Smith added, TAVEX's version of a contact also changed on the "
                  "server"}},
        EditCase{"both_make_one_change",
                 [](auto& l) { l[0] = kJohnHigh; },
                 {{"john.vcf", kJohnHighCard}},
                 {kJohnHigh, kMary},
                 {}},
        EditCase{"server_change_over_tavkey_removal",
                 [](auto& l) { l.erase(l.begin()); },
                 {{"john.vcf", kJohnLowCard}},
                 {kJohnLow, kMary},
                 {"names.dat: kept John Smith, changed on the server and removed in TAVEX"}},
        EditCase{"tavkey_change_over_server_removal",
                 [](auto& l) { l[0] = kJohnHigh; },
                 {{"john.vcf", std::nullopt}},
                 {kJohnHigh, kMary},
                 {"server: kept John Smith, changed in TAVEX and removed on the server"}},
        EditCase{"both_remove",
                 [](auto& l) { l.erase(l.begin()); },
                 {{"john.vcf", std::nullopt}},
                 {kMary},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sync, ACardChangedInTavkeyKeepsWhatTavexDoesNotShow) {
  SyncedFolder f;
  const std::string old_card = f.Card("john.vcf");
  f.WriteNames({kJohnHigh, kMary});
  f.Sync();
  const std::string card = f.Card("john.vcf");
  EXPECT_NE(card, old_card);
  // Every line but the address and its new label stays as it was.
  for (const std::string line :
       {"UID:john\r\n", "TEL;TYPE=cell:+1 555 0100\r\n", "EMAIL;TYPE=work:john@example.org\r\n",
        "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////\r\n"
        " /////////////////////////w==\r\n",
        "NOTE:met at the fair\r\n", "FN:John Smith\r\n"}) {
    EXPECT_NE(card.find(line), std::string::npos) << line;
  }
  EXPECT_NE(card.find("ADR;TYPE=home:;;2 High St;Springfield;IL;62704;\r\n"), std::string::npos)
      << card;
}

TEST(Sync, AFirstSyncOfTwoCopiesOfOneListPairsThem) {
  SyncFolderFixture f;
  f.WriteNames({"; a line that is no record", kJohn, kMary});
  f.WriteCard("john.vcf", FullCard("john", "John Smith", "1 Main St", "Springfield"));
  f.WriteCard("ann.vcf", FullCard("ann", "Ann Lee", "9 Elm St", "Dover"));
  const SyncPlan plan = f.Sync();
  EXPECT_EQ(Reports(plan), Sorted({"names.dat: added Ann Lee", "server: added Mary Jones"}));
  EXPECT_EQ(f.NamesRecords(), Sorted({kJohn, kMary, kAnn}));
  EXPECT_EQ(f.CardRecords(), Sorted({kJohn, kMary, kAnn}));
  EXPECT_EQ(f.NamesLines()[0], "; a line that is no record");
}

TEST(Sync, ACardWithoutAFormInCodePage437IsLeftOutAndSaidSoEachTime) {
  SyncedFolder f;
  // A picture character: scripts are romanised, but it has no form in any letters.
  f.WriteCard("li.vcf", FullCard("li", "\xf0\x9f\x98\x80", "1 Main St", "Springfield"));
  const auto before = f.Snapshot();
  for (int run = 0; run < 2; ++run) {
    const SyncPlan plan = f.Sync();
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_EQ(plan.changes[0].kind, SyncChange::Kind::kLeftOut);
    EXPECT_EQ(f.Snapshot(), before);
  }
}

TEST(Sync, ANameFromTheServerIsReportedWithItsControlCharactersShown) {
  SyncedFolder f;
  f.WriteCard("x.vcf", FullCard("x", "\x1b]52;c;eA==\x07\xe6\x9d\x8e", "1 Main St", "Springfield"));
  const SyncPlan plan = f.Sync();
  ASSERT_EQ(plan.changes.size(), 1u);
  const std::string line = DescribeChange(plan.changes[0]);
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
  EXPECT_NE(line.find("names.dat: left out \\x1b]52;c;eA==\\x07\xe6\x9d\x8e: "), std::string::npos)
      << line;
}

TEST(Sync, RefusesANamesFileWithLineFeedEnds) {
  SyncedFolder f;
  f.folder().Write("names.dat", kJohn + "\n" + kMary + "\n");
  const auto before = f.Snapshot();
  EXPECT_THROW(f.Sync(), SyncError);
  EXPECT_EQ(f.Snapshot(), before);
}

TEST(Sync, WaitsForASaveOfTavkeyToFinish) {
  SyncedFolder f;
  f.WriteCard("ann.vcf", FullCard("ann", "Ann Lee", "9 Elm St", "Dover"));
  std::atomic<bool> busy = false, done = false;
  std::thread sync;
  {
    const NamesLock saving(f.dir(), [] {});  // TAVKEY in the middle of a save
    sync = std::thread([&] {
      NamesSyncOptions options = f.Options(false);
      options.busy = [&] { busy = true; };
      SyncNames(f.dir(), f.vdir(), options);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(busy);
    EXPECT_FALSE(done);
    EXPECT_EQ(f.NamesRecords(), Sorted({kJohn, kMary}));
  }
  sync.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(f.NamesRecords(), Sorted({kJohn, kMary, kAnn}));
}

// The server's side as vdirsyncer with "b wins" behaves when a card changed on the server
// between its two runs: the second run brings the server's card down over TAVEX's rewrite.
class ChangedMeanwhile : public CardServer {
 public:
  ChangedMeanwhile(SyncFolderFixture& f, std::string file, std::string card)
      : f_(f), file_(std::move(file)), card_(std::move(card)) {}
  void Sync() override {
    if (++runs_ == 2) f_.WriteCard(file_, card_);
  }

 private:
  SyncFolderFixture& f_;
  std::string file_, card_;
  int runs_ = 0;
};

class QuietServer : public CardServer {
 public:
  void Sync() override {}
};

TEST(Sync, ACardChangedOnTheServerWhileTheSyncRanIsKeptBothWaysByTheNext) {
  SyncedFolder f;
  f.WriteNames({kJohnHigh, kMary});
  ChangedMeanwhile server(f, "john.vcf", FullCard("john", "John Smith", "3 Low St", "Springfield"));
  f.SyncThrough(server);
  QuietServer quiet;
  const SyncPlan next = f.SyncThrough(quiet);
  EXPECT_EQ(
      Reports(next),
      Sorted({"names.dat: John Smith changed as on the server; TAVEX's version is kept beside "
              "it",
              "server: John Smith added, TAVEX's version of a contact also changed on the "
              "server"}));
  EXPECT_EQ(f.NamesRecords(), Sorted({kJohnHigh, kJohnLow, kMary}));
  EXPECT_EQ(f.CardRecords(), Sorted({kJohnHigh, kJohnLow, kMary}));
}

// A sync killed (as by SIGKILL) at a point, then run again.
struct KillCase {
  const char* name;
  const char* step;  // the step it dies before; "rename": names.new on disk, not renamed
  int nth;           // which time that step comes
};

class KillTable : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillTable, TheNextSyncFinishesWithoutLossOrDuplicate) {
  const KillCase& c = GetParam();
  SyncedFolder f;
  // One change of every kind on each side.
  f.WriteNames({kJohnHigh, kMary, LineOf("Bob Ray", "7 Pine Rd", "Salem")});
  f.WriteCard("ann.vcf", FullCard("ann", "Ann Lee", "9 Elm St", "Dover"));
  // Renamed and moved: nothing but the card's file tells it is the same contact.
  f.WriteCard("mary.vcf", FullCard("mary", "Mary Ray", "6 Oak Ave", "Riverside"));
  const std::vector<std::string> expected =
      Sorted({kJohnHigh, LineOf("Mary Ray", "6 Oak Ave", "Riverside"),
              LineOf("Bob Ray", "7 Pine Rd", "Salem"), kAnn});

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int seen = 0;
    const auto die = [&](const char* step) {
      if (std::string(step) == c.step && ++seen == c.nth) _exit(9);
    };
    SetSyncStepHook(die);
    SetBeforeRenameHook([&] { die("rename"); });
    try {
      f.Sync();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9) << "the sync did not reach " << c.step;

  f.Sync();
  EXPECT_EQ(f.NamesRecords(), expected);
  EXPECT_EQ(f.CardRecords(), expected);
  const auto after = f.Snapshot();
  EXPECT_TRUE(f.Sync().changes.empty());
  EXPECT_EQ(f.Snapshot(), after);
}

INSTANTIATE_TEST_SUITE_P(Sync, KillTable,
                         ::testing::Values(KillCase{"before_the_first_card", "card", 1},
                                           KillCase{"between_the_cards", "card", 2},
                                           KillCase{"before_names_dat", "names", 1},
                                           KillCase{"names_new_not_renamed", "rename", 1},
                                           KillCase{"before_the_state", "state", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
