#include "programs/tavmenu/run_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "console/base/fatal.h"
#include "console/base/program_folder.h"
#include "console/testing/command_output.h"
#include "console/testing/temp_dir.h"
#include "menu_fixture.h"

namespace tavex {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::Lines;
using testing::ScopedEnv;
using testing::Slurp;
using ::testing::StartsWith;

class RunCommandTest : public ::testing::Test, public testing::MenuFixture {
 protected:
  // An interpreter that writes what it was given to a file.
  std::string Script(const std::string& body) {
    const fs::path path = dir_ / "interpreter";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  fs::path Record() const { return dir_ / "record"; }

  std::optional<ProgramEnd> Run(const Text& command) {
    try {
      RunCommand(command);
    } catch (const ProgramEnd& end) {
      return end;
    }
    return std::nullopt;
  }

  testing::TempDir dir_{"run-command"};
};

TEST_F(RunCommandTest, RunsTheInterpreterWithDashCAndTheDirectoryOfTheProgramOnPath) {
  ScopedEnv comspec("COMSPEC",
                    Script("printf '%s\\n' \"$@\" \"$PATH\" \"$MARK\" > " + Record().string()));
  ScopedEnv path("PATH", "/usr/bin:/bin");
  ScopedEnv mark("MARK", "inherited");
  EXPECT_FALSE(Run("tavfind"));
  EXPECT_THAT(Lines(Slurp(Record())),
              ElementsAre("-c", "tavfind", ProgramFolder() + ":/usr/bin:/bin", "inherited"));
}

TEST_F(RunCommandTest, WithoutComspecTheShellRunsTheCommand) {
  ScopedEnv comspec("COMSPEC", std::nullopt);
  EXPECT_FALSE(Run("echo \"$0\" > " + Record().string()));
  EXPECT_EQ(Slurp(Record()), "/bin/sh\n");
}

TEST_F(RunCommandTest, HandsTheTerminalOverAndTakesItBackWithTheChildsCursor) {
  ScopedEnv comspec("COMSPEC", "/bin/true");
  terminal.resume_row = 7;
  terminal.resume_column = 12;
  EXPECT_FALSE(Run("tavkey"));
  EXPECT_EQ(terminal.suspends, 1);
  EXPECT_EQ(screen().Row(), 7);
  EXPECT_EQ(screen().Column(), 12);
  EXPECT_EQ(screen().Cursor(), CursorShape::kHidden);
}

TEST_F(RunCommandTest, KeepsItsOwnCursorWhenTheTerminalCannotTell) {
  ScopedEnv comspec("COMSPEC", "/bin/true");
  screen().PlaceCursor(21, 1);
  terminal.resume_row = 0;
  terminal.resume_column = 0;
  EXPECT_FALSE(Run("tavkey"));
  EXPECT_EQ(screen().Row(), 21);
  EXPECT_EQ(screen().Column(), 1);
}

TEST_F(RunCommandTest, IgnoresInterruptsWhileTheChildRunsButNotInTheChild) {
  // The child interrupts the menu, then itself; only the second must take effect.
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  ScopedEnv comspec("COMSPEC",
                    Script("kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; echo survived > " +
                           Record().string()));
  EXPECT_FALSE(Run("tavfind"));
  EXPECT_FALSE(fs::exists(Record()));
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(RunCommandTest, RefusesACommandOverTheLimitBeforeStartingAnything) {
  ScopedEnv comspec("COMSPEC", Script("echo ran > " + Record().string()));
  EXPECT_FALSE(Run(Text(kMaxCommandLength, 'a')));
  EXPECT_TRUE(fs::exists(Record()));
  fs::remove(Record());

  const auto end = Run(Text(kMaxCommandLength + 1, 'a'));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, ProgramEnd::Kind::kFatal);
  EXPECT_EQ(end->code, 5);
  EXPECT_FALSE(fs::exists(Record()));
  EXPECT_EQ(terminal.suspends, 1);  // only the first command
}

TEST_F(RunCommandTest, AnInterpreterThatCannotStartIsIllegalFunctionCallAfterTheTerminalIsBack) {
  const fs::path not_executable = dir_ / "plain";
  std::ofstream(not_executable) << "echo hi\n";
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const std::string interpreters[] = {(dir_ / "missing").string(), "", dir_.path(),
                                      not_executable.string()};
  for (const std::string& interpreter : interpreters) {
    SCOPED_TRACE(interpreter);
    ScopedEnv comspec("COMSPEC", interpreter);
    terminal.suspends = 0;
    screen().SetCursorShape(CursorShape::kUnderline);
    const auto end = Run("tavfind");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, ProgramEnd::Kind::kFatal);
    // Root may execute a file without execute bits only if some bit is set; none is here.
    EXPECT_EQ(end->code, 5);
    EXPECT_EQ(terminal.suspends, 1);
    EXPECT_EQ(screen().Cursor(), CursorShape::kHidden);
  }
}

// COMSPEC=sh is the shell PATH finds, as a shell or execvp would take it, never a "sh" of the
// current folder (the user's address folder), which the spawn ran before.
TEST_F(RunCommandTest, ABareComspecIsFoundOnPathNotInTheCurrentFolder) {
  const fs::path planted = dir_ / "sh";
  std::ofstream(planted) << "#!/bin/sh\necho planted > " << Record().string() << "\n";
  fs::permissions(planted, fs::perms::owner_all);
  testing::CurrentDirectory here(dir_.path());
  ScopedEnv comspec("COMSPEC", "sh");
  for (const char* path : {"/usr/bin:/bin", ":/usr/bin:/bin", ".:/bin", "/bin:"}) {
    SCOPED_TRACE(path);
    ScopedEnv search("PATH", path);
    EXPECT_FALSE(Run("echo \"$0\" > " + (dir_ / "shell").string()));
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_THAT(Slurp(dir_ / "shell"), StartsWith("/"));
  }
  ScopedEnv nowhere("PATH", ".");
  const auto end = Run("true");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 5);
  EXPECT_FALSE(fs::exists(Record()));
}

TEST(FindInterpreter, SearchesTheAbsoluteFoldersOfPathInTurn) {
  testing::TempDir dir("find-interpreter");
  for (const char* folder : {"a", "b", "c"}) fs::create_directories(dir / folder);
  std::ofstream(dir / "b/shell") << "#!/bin/sh\n";
  fs::permissions(dir / "b/shell", fs::perms::owner_all);
  std::ofstream(dir / "a/shell") << "not executable\n";
  fs::create_directories(dir / "c/shell");  // a folder is no program
  const std::string a = dir.File("a"), b = dir.File("b"), c = dir.File("c");
  struct Case {
    std::string interpreter;
    std::vector<std::string> env;
    std::string found;
  } cases[] = {
      {"shell", {"PATH=" + a + ":" + c + ":" + b}, b + "/shell"},
      {"shell", {"PATH=" + a + ":" + c}, ""},
      {"env", {}, "/usr/bin/env"},  // PATH unset: the shells' default
      {"/usr/bin/env", {"PATH="}, "/usr/bin/env"},
      {"rel/sh", {"PATH=/bin"}, "rel/sh"},  // a path, as it is
      {"", {"PATH=/bin"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindInterpreter(c.interpreter, c.env), c.found);
}

// A menu in a folder whose name holds ':' cannot put it on PATH (it would read as two, one
// relative), so its programs are named by their full paths.
TEST(ChildCommand, NamesTheSuitesProgramsByFullPathFromAFolderThatPathCannotHold) {
  testing::TempDir dir("child-command");
  const std::string folder = dir.File("a:b'c/bin");
  fs::create_directories(folder);
  std::ofstream(folder + "/tavfind") << "#!/bin/sh\n";
  fs::permissions(folder + "/tavfind", fs::perms::owner_all);
  EXPECT_EQ(ChildCommand("tavfind", folder), "'" + dir.path() + "/a:b'\\''c/bin/tavfind'");
  EXPECT_EQ(ChildCommand("tavkey", folder), "tavkey");  // not there
  EXPECT_EQ(ChildCommand("tavfind x", folder), "tavfind x");
  EXPECT_EQ(ChildCommand("tavfind", "/opt/t"), "tavfind");
  EXPECT_EQ(ChildEnvironment({"PATH=/bin"}, folder), std::vector<std::string>{"PATH=/bin"});
  // What the shell makes of it: the program itself.
  const auto run = testing::RunCommand("printf '%s\\n' " + ChildCommand("tavfind", folder));
  EXPECT_EQ(run.out, folder + "/tavfind\n");
}

TEST(InterpreterPath, TakesTheFirstExactComspecElseTheShell) {
  struct Case {
    std::vector<std::string> env;
    std::string path;
  } cases[] = {
      {{}, "/bin/sh"},
      {{"HOME=/root", "COMSPEC=/bin/bash"}, "/bin/bash"},
      {{"comspec=/a", "COMSPEC=/b", "COMSPEC=/c"}, "/b"},
      {{"COMSPECX=/a", "XCOMSPEC=/b", "COMSPEC"}, "/bin/sh"},
      {{"COMSPEC="}, ""},
      {{"COMSPEC=/x=y"}, "/x=y"},
  };
  for (const Case& c : cases) EXPECT_EQ(InterpreterPath(c.env), c.path);
}

TEST(ChildEnvironment, PutsTheDirectoryAtTheFrontOfPathAndLeavesTheRest) {
  using Env = std::vector<std::string>;
  struct Case {
    Env env;
    Env expected;
  } cases[] = {
      {{"A=1", "PATH=/usr/bin:/bin", "B=2"}, {"A=1", "PATH=/opt/t:/usr/bin:/bin", "B=2"}},
      {{"A=1"}, {"A=1", "PATH=/opt/t:/usr/local/bin:/usr/bin:/bin"}},
      {{"PATH=/opt/t:/bin"}, {"PATH=/opt/t:/bin"}},
      {{"PATH=/opt/t"}, {"PATH=/opt/t"}},
      {{"PATH=/opt/tools:/bin"}, {"PATH=/opt/t:/opt/tools:/bin"}},
      {{"PATH="}, {"PATH=/opt/t"}},
      {{"PATH=/a", "PATH=/b"}, {"PATH=/opt/t:/a", "PATH=/b"}},
      {{"XPATH=/a"}, {"XPATH=/a", "PATH=/opt/t:/usr/local/bin:/usr/bin:/bin"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChildEnvironment(c.env, "/opt/t"), c.expected);
  EXPECT_EQ(ChildEnvironment({"PATH=/bin"}, ""), Env{"PATH=/bin"});
}

}  // namespace
}  // namespace tavex
