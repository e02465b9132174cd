#include "programs/tavex/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavex {
namespace {

using ::testing::HasSubstr;

struct Accepted {
  std::vector<std::string> args;
  Action action;
  std::optional<std::string> folder;
  std::optional<std::string> print_to;
};

TEST(TavexOptions, ReadsEachFormOfTheOptions) {
  const Accepted cases[] = {
      {{}, Action::kRun, {}, {}},
      {{"--check"}, Action::kCheck, {}, {}},
      {{"--help"}, Action::kHelp, {}, {}},
      {{"-h"}, Action::kHelp, {}, {}},
      {{"--version"}, Action::kVersion, {}, {}},
      {{"--printers"}, Action::kPrinters, {}, {}},
      {{"--print-to", "cups:lj", "--printers"}, Action::kPrinters, {}, "cups:lj"},
      {{"-C", "/a b"}, Action::kRun, "/a b", {}},
      {{"-Cdir"}, Action::kRun, "dir", {}},
      {{"--print-to", "file:x"}, Action::kRun, {}, "file:x"},
      {{"--print-to=socket://h:9100"}, Action::kRun, {}, "socket://h:9100"},
      {{"--check", "-C", "d", "--print-to", "/dev/usb/lp0"}, Action::kCheck, "d", "/dev/usb/lp0"},
      {{"-C", "--check"}, Action::kRun, "--check", {}},  // a value is taken whole
      {{"--check", "--"}, Action::kCheck, {}, {}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Options options = ParseOptions(c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.folder, c.folder);
    EXPECT_EQ(options.print_to, c.print_to);
  }
}

struct AcceptedSync {
  std::vector<std::string> args;
  Action action;
  std::optional<std::string> folder;
  std::optional<std::string> setup_url;
  bool dry_run;
};

TEST(TavexOptions, ReadsTheSyncCommandWithItsOptionsOnEitherSide) {
  const AcceptedSync cases[] = {
      {{"sync"}, Action::kSync, {}, {}, false},
      {{"sync", "--dry-run"}, Action::kSync, {}, {}, true},
      {{"-C", "d", "sync"}, Action::kSync, "d", {}, false},
      {{"sync", "-C", "d", "--setup", "https://h/dav/"},
       Action::kSync,
       "d",
       "https://h/dav/",
       false},
      {{"sync", "--setup=http://127.0.0.1:5232/u/book/"},
       Action::kSync,
       {},
       "http://127.0.0.1:5232/u/book/",
       false},
      {{"-C", "sync"}, Action::kRun, "sync", {}, false},  // the folder's name, not the command
  };
  for (const AcceptedSync& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Options options = ParseOptions(c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.folder, c.folder);
    EXPECT_EQ(options.setup_url, c.setup_url);
    EXPECT_EQ(options.dry_run, c.dry_run);
  }
}

struct Refused {
  std::vector<std::string> args;
  const char* says;
};

TEST(TavexOptions, RefusesABadCommandLineInOneLineNamingTheArgument) {
  const Refused cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--chek"}, "unknown option '--chek'"},
      {{"names.dat"}, "unexpected argument 'names.dat'"},
      {{"--", "-C"}, "unexpected argument '-C'"},
      {{"-C"}, "-C needs a value"},
      {{"-C", ""}, "-C needs a value"},
      {{"--print-to"}, "--print-to needs a value"},
      {{"--print-to="}, "--print-to needs a value"},
      {{"-C", "a", "-C", "b"}, "-C is given twice"},
      {{"--print-to=a", "--print-to", "b"}, "--print-to is given twice"},
      {{"--check", "--version"}, "--version cannot be combined"},
      {{"--printers", "--check"}, "--check cannot be combined"},
      {{"--dry-run"}, "--dry-run goes with tavex sync"},
      {{"--setup=http://h/"}, "--setup goes with tavex sync"},
      {{"sync", "--setup"}, "--setup needs a value"},
      {{"sync", "--setup", "http://h/", "--dry-run"}, "--setup cannot be combined with --dry-run"},
      {{"sync", "--check"}, "--check cannot be combined"},
      {{"sync", "--print-to", "file:x"}, "--print-to does not go with tavex sync"},
      {{"sync", "sync"}, "unexpected argument 'sync'"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    try {
      ParseOptions(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const CommandError& error) {
      const std::string line = error.what();
      EXPECT_THAT(line, HasSubstr(c.says));
      EXPECT_THAT(line, ::testing::StartsWith("tavex: "));
      EXPECT_EQ(line.find('\n'), std::string::npos);
      EXPECT_EQ(error.status, kUsageStatus);
    }
  }
}

TEST(TavexOptions, HelpNamesEveryOptionAndTheSettings) {
  const std::string help = HelpText();
  for (const char* word :
       {"-C DIR", "--print-to TARGET", "--check", "--printers", "--help", "--version", "cups:QUEUE",
        "TAVEX_HOME", "TAVEX_LPT1", "~/.local/share/tavex", "/dev/lp0"}) {
    EXPECT_THAT(help, HasSubstr(word));
  }
}

}  // namespace
}  // namespace tavex
