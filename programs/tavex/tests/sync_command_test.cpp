#include "programs/tavex/sync_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "sync/testing/private_radicale.h"
#include "sync/vdirsyncer.h"
#include "temp_folder.h"

namespace tavex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempFolder;

struct SyncRun {
  int status = -1;
  std::string out;
  std::string error;  // the CommandError's line
};

SyncRun Sync(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"sync"};
  all.insert(all.end(), args.begin(), args.end());
  SyncRun run;
  std::ostringstream out, err;
  try {
    run.status = RunSyncCommand({dir, AddressFolder::Source::kOption}, ParseOptions(all), out, err);
  } catch (const CommandError& error) {
    run.status = error.status;
    run.error = error.what();
  }
  run.out = out.str();
  return run;
}

TEST(SyncCommand, RefusesWhatItCannotDoInOneLineAndMakesNothing) {
  TempFolder temp;
  temp.Write("home/names.dat", "");
  struct Case {
    std::string dir;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {temp.File("none"), {}, "the address folder " + temp.File("none") + " does not exist"},
      {temp.File("home"), {}, "syncs with no address book yet; set one up with tavex sync --setup"},
      {temp.File("home"), {"--dry-run"}, "syncs with no address book yet"},
      {temp.File("home"), {"--setup", "ftp://h/book/"}, "must start with http:// or https://"},
      {temp.File("home"), {"--setup", "https://ann:secret@h/book/"}, "a password in the URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const SyncRun run = Sync(c.dir, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.error, HasSubstr(c.says));
    EXPECT_THAT(run.error, ::testing::StartsWith("tavex sync: "));
    EXPECT_EQ(run.error.find('\n'), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(temp.File("home/carddav")));
  EXPECT_FALSE(CheckSync(temp.File("home")));
}

TEST(SyncCommand, ASecondSetUpKeepsTheUsersLinesForTheServer) {
  TempFolder temp;
  const SyncFolder folder{temp.path()};
  SetUpSyncFolder(folder, "https://h.example/dav/old/");
  std::string config = temp.Read("carddav/vdirsyncer.conf");
  config += "username = \"ann\"\npassword.fetch = [\"command\", \"pass\", \"carddav\"]\n";
  temp.Write("carddav/vdirsyncer.conf", config);
  SetUpSyncFolder(folder, "https://h.example/dav/new/");
  const std::string again = temp.Read("carddav/vdirsyncer.conf");
  EXPECT_THAT(again, HasSubstr("url = \"https://h.example/dav/new/\"\nusername = \"ann\"\n"
                               "password.fetch = [\"command\", \"pass\", \"carddav\"]\n"));
  EXPECT_THAT(again, Not(HasSubstr("old")));
  EXPECT_EQ(SyncBook(folder), "https://h.example/dav/new/");
}

TEST(SyncCommand, CheckNamesTheBookTheLastSyncAndWhetherTheServerAnswers) {
  testing::PrivateRadicale server;
  TAVEX_REQUIRE_RADICALE(server);
  TempFolder temp;
  temp.Write("home/names.dat", "Ann Lee,9 Elm St,,Dover,\r\n");
  const std::string home = temp.File("home");
  ASSERT_EQ(Sync(home, {"--setup", server.Book()}).status, 0);

  auto check = CheckSync(home);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->heading, "Address book: " + server.Book() + " (tavex sync)");
  EXPECT_THAT(check->lines,
              ::testing::ElementsAre(std::pair(false, std::string("no sync has finished yet.")),
                                     std::pair(false, std::string("the server answers (nothing was "
                                                                  "changed)."))));

  const SyncRun dry = Sync(home, {"--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.error;
  EXPECT_THAT(dry.out, HasSubstr("dry run: server: added Ann Lee"));
  EXPECT_THAT(dry.out, HasSubstr("would be made; nothing was changed."));
  EXPECT_TRUE(server.StoredCards().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.File("home/carddav/cards")));
  EXPECT_FALSE(std::filesystem::exists(temp.File("home/names.sync")));

  const SyncRun run = Sync(home, {});
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_THAT(run.out, HasSubstr("server: added Ann Lee"));
  EXPECT_THAT(run.out, HasSubstr("0 changes in names.dat and 1 on the server."));
  const auto stored = server.StoredCards();
  EXPECT_EQ(stored.size(), 1u);

  server.Stop();
  check = CheckSync(home);
  ASSERT_TRUE(check);
  ASSERT_EQ(check->lines.size(), 2u);
  EXPECT_EQ(check->lines[0].first, false);
  EXPECT_THAT(check->lines[0].second, HasSubstr("with 1 contact in step."));
  EXPECT_EQ(check->lines[1].first, true);
  EXPECT_THAT(check->lines[1].second, HasSubstr("the server does not answer"));

  // Nor does a sync get anywhere, and it says so; nothing changes meanwhile.
  const SyncRun failed = Sync(home, {});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.error, HasSubstr("vdirsyncer sync failed"));
}

}  // namespace
}  // namespace tavex
