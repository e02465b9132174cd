// The sync against a real CardDAV server on loopback, through vdirsyncer, with another client
// of the same address book changing it on the server's side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "console/testing/print_case.h"
#include "sync/names_sync.h"
#include "sync/testing/private_radicale.h"
#include "sync/vdirsyncer.h"
#include "sync_fixture.h"

namespace tavex {
namespace {

using testing::FullCard;
using testing::LineOf;
using testing::Phone;
using testing::PrintTo;
using testing::PrivateRadicale;
using testing::RecordsOfCards;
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

// An address folder set up for the private server's book, and a phone on the same book that
// put John and Mary there before a first sync.
class ServerSync : public SyncFolderFixture {
 public:
  explicit ServerSync(const PrivateRadicale& server)
      : SyncFolderFixture("carddav/cards"),
        folder_{dir()},
        book_(server.Book()),
        vdirsyncer_(folder_.Config(), folder_.Status()),
        phone_(book_) {
    SetUpSyncFolder(folder_, book_);
    WriteNames({});
  }
  void PhoneHasJohnAndMary() {
    phone_.Write("john.vcf", FullCard("john", "John Smith", "1 Main St", "Springfield"));
    phone_.Write("mary.vcf", FullCard("mary", "Mary Jones", "5 Oak Ave", "Riverside"));
    phone_.Sync();
    SyncThrough(vdirsyncer_);
  }
  SyncPlan Sync() { return SyncThrough(vdirsyncer_); }
  Vdirsyncer& vdirsyncer() { return vdirsyncer_; }
  Phone& phone() { return phone_; }
  std::vector<std::string> PhoneRecords() {
    phone_.Sync();
    return RecordsOfCards(phone_.Cards());
  }

 private:
  SyncFolder folder_;
  std::string book_;
  Vdirsyncer vdirsyncer_;
  Phone phone_;
};

struct ServerCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> tavkey;    // names.dat's lines edited
  std::map<std::string, std::optional<std::string>> phone;  // cards the phone writes or removes
  std::vector<std::string> both;                            // the records on each side after
};

class ServerTable : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerTable, CarriesTheEditsAcrossTheServerAndThenWritesNothing) {
  const ServerCase& c = GetParam();
  PrivateRadicale server;
  TAVEX_REQUIRE_RADICALE(server);
  ServerSync f(server);
  f.PhoneHasJohnAndMary();
  ASSERT_EQ(f.NamesRecords(), Sorted({kJohn, kMary}));

  std::vector<std::string> lines = f.NamesLines();
  if (c.tavkey) c.tavkey(lines);
  f.WriteNames(lines);
  for (const auto& [file, bytes] : c.phone) f.phone().Write(file, bytes);
  f.phone().Sync();

  f.Sync();
  EXPECT_EQ(f.NamesRecords(), Sorted(c.both));
  EXPECT_EQ(f.PhoneRecords(), Sorted(c.both));

  const auto folder = f.Snapshot();
  const auto stored = server.StoredCards();
  EXPECT_TRUE(f.Sync().changes.empty());
  EXPECT_EQ(f.Snapshot(), folder) << "the second sync wrote in the folder";
  EXPECT_EQ(server.StoredCards(), stored) << "the second sync wrote on the server";
}

const std::string kJohnLowCard = FullCard("john", "John Smith", "3 Low St", "Springfield");

INSTANTIATE_TEST_SUITE_P(
    Radicale, ServerTable,
    ::testing::Values(
        ServerCase{"server_adds",
                   {},
                   {{"ann.vcf", FullCard("ann", "Ann Lee", "9 Elm St", "Dover")}},
                   {kJohn, kMary, kAnn}},
        ServerCase{"server_changes", {}, {{"john.vcf", kJohnLowCard}}, {kJohnLow, kMary}},
        ServerCase{"server_removes", {}, {{"mary.vcf", std::nullopt}}, {kJohn}},
        ServerCase{"tavkey_adds", [](auto& l) { l.push_back(kAnn); }, {}, {kJohn, kMary, kAnn}},
        ServerCase{"tavkey_changes", [](auto& l) { l[0] = kJohnHigh; }, {}, {kJohnHigh, kMary}},
        ServerCase{"tavkey_removes", [](auto& l) { l.erase(l.begin() + 1); }, {}, {kJohn}},
        ServerCase{"both_change",
                   [](auto& l) { l[0] = kJohnHigh; },
                   {{"john.vcf", kJohnLowCard}},
                   {kJohnHigh, kJohnLow, kMary}},
        ServerCase{"server_change_over_tavkey_removal",
                   [](auto& l) { l.erase(l.begin()); },
                   {{"john.vcf", kJohnLowCard}},
                   {kJohnLow, kMary}},
        ServerCase{"tavkey_change_over_server_removal",
                   [](auto& l) { l[0] = kJohnHigh; },
                   {{"john.vcf", std::nullopt}},
                   {kJohnHigh, kMary}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Radicale, AContactChangedInTavkeyKeepsItsPhonesMailAndPhotoOnTheServer) {
  PrivateRadicale server;
  TAVEX_REQUIRE_RADICALE(server);
  ServerSync f(server);
  f.PhoneHasJohnAndMary();
  f.WriteNames({kJohnHigh, kMary});
  f.Sync();
  f.phone().Sync();
  const std::string card = f.phone().Cards().at("john.vcf");
  for (const char* kept :
       {"UID:john", "TEL;TYPE=cell:+1 555 0100", "EMAIL;TYPE=work:john@example.org",
        "NOTE:met at the fair", "/9j/4AAQSkZJRgABAQEASABIAAD"}) {
    EXPECT_NE(card.find(kept), std::string::npos) << kept << " is gone from\n" << card;
  }
  EXPECT_NE(card.find("2 High St"), std::string::npos) << card;
}

// The server stopped at a point of the sync, then started again.
struct OutageCase {
  const char* name;
  const char* step;  // the server stops before this step of the names sync
};

class OutageTable : public ::testing::TestWithParam<OutageCase> {};

TEST_P(OutageTable, TheNextSyncCompletesOnceTheServerIsBack) {
  PrivateRadicale server;
  TAVEX_REQUIRE_RADICALE(server);
  ServerSync f(server);
  f.PhoneHasJohnAndMary();
  f.WriteNames({kJohnHigh, kMary, kAnn});
  f.phone().Write("bob.vcf", FullCard("bob", "Bob Ray", "7 Pine Rd", "Salem"));
  f.phone().Sync();
  const std::vector<std::string> expected =
      Sorted({kJohnHigh, kMary, kAnn, LineOf("Bob Ray", "7 Pine Rd", "Salem")});

  if (std::string(GetParam().step) == "start") server.Stop();
  bool stopped = false;
  SetSyncStepHook([&](const char* step) {
    if (!stopped && std::string(step) == GetParam().step) {
      server.Stop();
      stopped = true;
    }
  });
  EXPECT_THROW(f.Sync(), SyncError);
  SetSyncStepHook({});
  server.Start();
  ASSERT_TRUE(server.problem().empty()) << server.problem();

  f.Sync();
  EXPECT_EQ(f.NamesRecords(), expected);
  EXPECT_EQ(f.PhoneRecords(), expected);
  EXPECT_TRUE(f.Sync().changes.empty());
}

INSTANTIATE_TEST_SUITE_P(Radicale, OutageTable,
                         ::testing::Values(OutageCase{"before_anything", "start"},
                                           OutageCase{"before_the_cards_go_up", "card"},
                                           OutageCase{"after_names_dat", "state"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sync killed (as by SIGKILL) before a step, against the real server.
struct KillCase {
  const char* name;
  const char* step;
  int nth;
};

class ServerKillTable : public ::testing::TestWithParam<KillCase> {};

TEST_P(ServerKillTable, TheNextSyncFinishesWithoutLossOrDuplicate) {
  const KillCase& c = GetParam();
  PrivateRadicale server;
  TAVEX_REQUIRE_RADICALE(server);
  ServerSync f(server);
  f.PhoneHasJohnAndMary();
  f.WriteNames({kJohnHigh, kMary, kAnn});
  f.phone().Write("bob.vcf", FullCard("bob", "Bob Ray", "7 Pine Rd", "Salem"));
  f.phone().Sync();
  const std::vector<std::string> expected =
      Sorted({kJohnHigh, kMary, kAnn, LineOf("Bob Ray", "7 Pine Rd", "Salem")});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int seen = 0;
    SetSyncStepHook([&](const char* step) {
      if (std::string(step) == c.step && ++seen == c.nth) _exit(9);
    });
    try {
      f.Sync();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "did not reach " << c.step;
  f.Sync();
  EXPECT_EQ(f.NamesRecords(), expected);
  EXPECT_EQ(f.PhoneRecords(), expected);
  const auto stored = server.StoredCards();
  EXPECT_TRUE(f.Sync().changes.empty());
  EXPECT_EQ(server.StoredCards(), stored);
}

INSTANTIATE_TEST_SUITE_P(Radicale, ServerKillTable,
                         ::testing::Values(KillCase{"before_the_first_card", "card", 1},
                                           KillCase{"between_the_cards", "card", 2},
                                           KillCase{"before_names_dat", "names", 1},
                                           KillCase{"before_the_state", "state", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
