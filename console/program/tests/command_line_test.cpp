#include "console/program/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavex {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::optional<int> status;
  std::string out;
};

TEST(AnswerStandardOption, HelpAndVersionOnly) {
  const std::string version = std::string("tavfind ") + SuiteVersion() + "\n";
  const Case cases[] = {
      {"no argument runs the program", {}, std::nullopt, ""},
      {"help", {"--help"}, 0, "USAGE\n"},
      {"short help", {"-h"}, 0, "USAGE\n"},
      {"version", {"--version"}, 0, version},
      {"anything else runs the program", {"names.dat"}, std::nullopt, ""},
      {"help with more runs the program", {"--help", "x"}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    EXPECT_EQ(AnswerStandardOption(c.args, "tavfind", "USAGE\n", out), c.status);
    EXPECT_EQ(out.str(), c.out);
  }
}

}  // namespace
}  // namespace tavex
