// tavex sync for real: a name added in TAVKEY goes up to a private CardDAV server and down into
// another address folder, where TAVFIND shows it on its card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/testing/temp_dir.h"
#include "sync/testing/private_radicale.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

class SyncTest : public ProgramTest {
 protected:
  SyncTest() : ProgramTest("sync-e2e") {}

  // tavex with these arguments, to its end; its exit status, and the screen in `shown`.
  int Tavex(const std::vector<std::string>& args, std::string* shown = nullptr) {
    std::vector<std::string> argv = {ProgramPath("tavex")};
    argv.insert(argv.end(), args.begin(), args.end());
    PtySession& s = Start(Options(argv));
    const int status = s.WaitForExit();
    if (shown) *shown = s.ScreenDump();
    return status;
  }
  PtySession& Program(const std::string& name, const std::string& dir) {
    SessionOptions options = Options({ProgramPath(name)});
    options.cwd = dir;
    return Start(std::move(options));
  }
};

TEST_F(SyncTest, ANameAddedInTavkeyReachesTavfindInAnotherFolderThroughTheServer) {
  testing::PrivateRadicale server;
  TAVEX_REQUIRE_RADICALE(server);
  testing::TempDir other("sync-e2e-other");
  WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  std::string shown;
  ASSERT_EQ(Tavex({"-C", dir_.path(), "sync", "--setup", server.Book()}, &shown), 0) << shown;

  PtySession& key = Program("tavkey", dir_.path());
  At(key, 11, 2, "Enter a letter A-D -->", "a");
  At(key, 15, 5, "Enter the Name: ", "Ann Lee\r");
  At(key, 15, 5, "Enter Address #1: ", "9 Elm St\r");
  At(key, 15, 5, "Enter Address #2: ", "Dover, DE 19901\r");
  At(key, 15, 5, "Enter Address #3: ", "\r");
  At(key, 15, 5, "Enter Address #4: ", "\r");
  At(key, 17, 5, "Enter <S>, <E>, <P>, or <L>", "s");
  At(key, 20, 5, "The name has been added to names.dat", " ");
  At(key, 11, 2, "Enter a letter A-D -->", "d");
  ASSERT_EQ(key.WaitForExit(), 0);

  ASSERT_EQ(Tavex({"-C", dir_.path(), "sync"}, &shown), 0) << shown;
  EXPECT_NE(shown.find("server: added Ann Lee"), std::string::npos) << shown;
  EXPECT_NE(shown.find("server: added Mary Jones"), std::string::npos) << shown;

  ASSERT_EQ(Tavex({"-C", other.path(), "sync", "--setup", server.Book()}, &shown), 0) << shown;
  ASSERT_EQ(Tavex({"-C", other.path(), "sync"}, &shown), 0) << shown;
  EXPECT_NE(shown.find("names.dat: added Ann Lee"), std::string::npos) << shown;

  PtySession& find = Program("tavfind", other.path());
  ASSERT_NO_FATAL_FAILURE(ToCard(find, "ann"));
  ASSERT_TRUE(find.WaitForStable());
  auto row = [&](int r) {
    const std::string text = find.RowText(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(8), "    Name:               Ann Lee");
  EXPECT_EQ(row(9), "    Address #1:         9 Elm St");
  EXPECT_EQ(row(10), "    Address #2:         Dover, DE 19901");

  // Both folders are in step now: a sync on either side changes nothing.
  ASSERT_EQ(Tavex({"-C", dir_.path(), "sync"}, &shown), 0) << shown;
  EXPECT_NE(shown.find("names.dat and the address book are in step."), std::string::npos) << shown;
}

}  // namespace
}  // namespace tavex::e2e
