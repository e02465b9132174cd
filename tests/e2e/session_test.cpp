// The sessions of tests/e2e/sessions/, each run step by step; and the reading of a script.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "console/testing/print_case.h"
#include "console/testing/test_text.h"
#include "tests/e2e/harness/golden_check.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/session_script.h"

namespace tavex::e2e {
namespace {

class Session : public ProgramTest, public ::testing::WithParamInterface<std::string> {
 protected:
  Session() : ProgramTest("tavex-session") {}
};

TEST_P(Session, RunsItsSteps) {
  const std::string path = std::string(TAVEX_SESSION_DIR) + "/" + GetParam() + ".session";
  const std::vector<SessionStep> steps = ParseSessionScript(testing::Slurp(path));
  ASSERT_FALSE(steps.empty()) << path;
  PtySession* s = nullptr;
  for (const SessionStep& step : steps) {
    SCOPED_TRACE(GetParam() + ".session:" + std::to_string(step.number));
    using K = SessionStep::Kind;
    if (step.kind != K::kLine && step.kind != K::kStart && step.kind != K::kFile) {
      ASSERT_NE(s, nullptr) << "no program started";
    }
    switch (step.kind) {
      case K::kLine:
        WriteFile(step.file, ReadFile(step.file) + step.text + "\r\n");
        break;
      case K::kStart:
        s = &Start(Options({ProgramPath(step.text)}));
        break;
      case K::kWait:
        ASSERT_TRUE(s->WaitForText(step.row, step.column, step.text)) << s->ScreenDump();
        break;
      case K::kSend:
        s->Send(step.text);
        break;
      case K::kStable:
        ASSERT_TRUE(s->WaitForStable());
        break;
      case K::kScreen:
        ASSERT_TRUE(MatchesGoldenScreen(*s, step.text));
        break;
      case K::kExit:
        ASSERT_EQ(s->WaitForExit(), step.code);
        break;
      case K::kFile:
        EXPECT_EQ(ReadFile(step.file), step.text);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, Session, ::testing::ValuesIn(SessionScripts(TAVEX_SESSION_DIR)),
                         [](const auto& info) { return info.param; });

struct ScriptCase {
  const char* name;
  const char* script;
  const char* error;  // the start of the error; null when it reads
};
using testing::PrintTo;

class Script : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Script, IsReadOrRefusedNamingTheLine) {
  const ScriptCase& c = GetParam();
  if (c.error == nullptr) {
    EXPECT_NO_THROW(ParseSessionScript(c.script));
    return;
  }
  try {
    ParseSessionScript(c.script);
    ADD_FAILURE() << "read";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, Script,
    ::testing::Values(
        ScriptCase{
            "every_step",
            "# c\n\nline names.dat a,b,c,d,e\nstart tavfind\nwait 11 2 Enter a\n"
            "send a\\r\\e\\\\\\x41\nstable\nscreen card_a.screen\nexit 0\nfile names.dat x\n",
            nullptr},
        ScriptCase{"unknown_step", "start tavfind\nclick 1 2\n", "line 2: unknown step"},
        ScriptCase{"wait_without_a_column", "wait 11 x Enter", "line 1: not a number"},
        ScriptCase{"wait_without_text", "wait 11 2", "line 1: incomplete"},
        ScriptCase{"unknown_escape", "send \\q", "line 1: unknown escape"},
        ScriptCase{"short_hex_escape", "send \\x4", "line 1: unknown escape"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex::e2e
