// The line reader on a real pseudo-terminal: cursor shape, break report, pasted and wrapped
// replies.
#include <gtest/gtest.h>

#include <csignal>

#include <string>

#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

class ReadLineProbe : public ::testing::Test {
 protected:
  ReadLineProbe() : session_(Options()) {}

  static SessionOptions Options() {
    SessionOptions options;
    options.argv = {ProbePath("readline_probe")};
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(session_.WaitForText(1, 1, "Name? ")) << session_.ScreenDump();
    ASSERT_TRUE(session_.WaitFor([&] { return session_.CursorVisible(); }));
  }

  // The probe shows the reply in brackets from `row` on, its length below; a key then ends
  // the probe normally.
  void ExpectReplyShown(int row, const std::string& reply) {
    const int length_row = row + static_cast<int>((reply.size() + 2 + 79) / 80);
    ASSERT_TRUE(session_.WaitForText(length_row, 1, "Length " + std::to_string(reply.size())))
        << session_.ScreenDump();
    EXPECT_TRUE(session_.HasText(row, 1, std::string(1, '[').append(reply, 0, 79)));
    session_.Send("q");
    EXPECT_EQ(session_.WaitForExit(), 0);
  }

  PtySession session_;
};

TEST_F(ReadLineProbe, CursorShapeFollowsInsAndIsHiddenAfterEnter) {
  EXPECT_EQ(session_.Cursor(), CursorShape::kUnderline);
  EXPECT_EQ(session_.CursorColumn(), 7);
  session_.Press(NamedKey::kInsert);
  EXPECT_TRUE(session_.WaitFor([&] { return session_.Cursor() == CursorShape::kBlock; }));
  session_.Send("ab");
  session_.Press(NamedKey::kHome);  // switches insert off
  EXPECT_TRUE(session_.WaitFor([&] { return session_.Cursor() == CursorShape::kUnderline; }));
  session_.Press(NamedKey::kEnter);
  ASSERT_TRUE(session_.WaitForText(2, 1, "[ab]")) << session_.ScreenDump();
  EXPECT_TRUE(session_.WaitFor([&] { return !session_.CursorVisible(); }));
  ExpectReplyShown(2, "ab");
}

// Ctrl+C arrives as byte 3; Ctrl+Break has no terminal key and arrives as SIGINT.
class BreakKeys : public ReadLineProbe, public ::testing::WithParamInterface<bool> {};

TEST_P(BreakKeys, GiveTheBreakReportAndExitCode0) {
  session_.Send("abc");
  // The cursor stands at column 7 before the reply is read too: wait for the reply first.
  ASSERT_TRUE(session_.WaitForText(1, 1, "Name? abc")) << session_.ScreenDump();
  session_.Press(NamedKey::kHome);
  ASSERT_TRUE(session_.WaitFor([&] { return session_.CursorColumn() == 7; }));
  if (GetParam()) {
    session_.Signal(SIGINT);
  } else {
    session_.Send("\x03");
  }
  ASSERT_TRUE(session_.WaitForText(1, 1, "Name? abc*Break*")) << session_.ScreenDump();
  ASSERT_TRUE(session_.WaitForText(2, 1, "Hit any key to return to system"))
      << session_.ScreenDump();
  // Keys typed during the pause before the key wait are discarded, so keep pressing one.
  int code = -1;
  for (int tries = 0; tries < 20 && code < 0; ++tries) {
    session_.Send("x");
    code = session_.WaitForExit(milliseconds(250));
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(session_.CursorVisible());
}

INSTANTIATE_TEST_SUITE_P(ReadLineProbe, BreakKeys, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CtrlBreak" : "CtrlC"; });

TEST_F(ReadLineProbe, PastedLineOf200CharactersArrivesWhole) {
  std::string pasted;
  for (int i = 0; i < 200; ++i) pasted += static_cast<char>('a' + i % 26);
  session_.Send(pasted + "\r");
  ExpectReplyShown(4, pasted);  // "Name? " and 200 bytes take rows 1-3
  EXPECT_EQ(session_.RowText(1), "Name? " + pasted.substr(0, 74));
  EXPECT_EQ(session_.RowText(2), pasted.substr(74, 80));
  EXPECT_EQ(session_.RowText(3), Padded(pasted.substr(154)));
}

TEST_F(ReadLineProbe, ReplyPastColumn80ContinuesOnTheNextRow) {
  const std::string reply = std::string(74, 'x') + "yz";
  session_.Send(reply);
  ASSERT_TRUE(session_.WaitForText(2, 1, "yz")) << session_.ScreenDump();
  EXPECT_EQ(session_.CursorRow(), 2);
  EXPECT_EQ(session_.CursorColumn(), 3);
  session_.Press(NamedKey::kLeft);
  session_.Press(NamedKey::kLeft);
  session_.Press(NamedKey::kLeft);  // back across the wrap onto column 80 of row 1
  EXPECT_TRUE(session_.WaitFor([&] { return session_.CursorRow() == 1; }));
  EXPECT_EQ(session_.CursorColumn(), 80);
  session_.Press(NamedKey::kEnter);
  // The line end is from row 1, where the cursor stood, so the output overwrites row 2.
  ExpectReplyShown(2, reply);
}

}  // namespace
}  // namespace tavex::e2e
