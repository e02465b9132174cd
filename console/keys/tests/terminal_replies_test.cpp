#include "console/keys/terminal_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace tavex {
namespace {

using Kind = ReplyResult::Kind;
using Reply = TerminalReply::Kind;

struct Case {
  const char* name;
  std::string bytes;
  bool awaited;  // a cursor report is on its way
  Kind kind;
  TerminalReply reply;
  std::size_t used;
};

const Case kCases[] = {
    {"cursor report", "\x1b[12;34R", true, Kind::kComplete, {Reply::kCursorPosition, 12, 34}, 8},
    {"cursor report before a key",
     "\x1b[5;7Rx",
     true,
     Kind::kComplete,
     {Reply::kCursorPosition, 5, 7},
     6},
    {"ctrl+f3 form while a report is awaited",
     "\x1b[1;5R",
     true,
     Kind::kComplete,
     {Reply::kCursorPosition, 1, 5},
     6},
    {"ctrl+f3 form with no report awaited", "\x1b[1;5R", false, Kind::kNotAReply, {}, 0},
    {"alternate screen on",
     "\x1b[?1049;1$y",
     false,
     Kind::kComplete,
     {Reply::kModeReport, 1049, 1},
     11},
    {"alternate screen reset",
     "\x1b[?1047;2$y",
     true,
     Kind::kComplete,
     {Reply::kModeReport, 1047, 2},
     11},
    {"mode not recognised",
     "\x1b[?1049;0$y",
     false,
     Kind::kComplete,
     {Reply::kModeReport, 1049, 0},
     11},
    {"cut after esc", "\x1b", false, Kind::kPartial, {}, 0},
    {"cut in the row", "\x1b[12", true, Kind::kPartial, {}, 0},
    {"cut after the row", "\x1b[12;", true, Kind::kPartial, {}, 0},
    {"cut in a mode report", "\x1b[?1049;1", false, Kind::kPartial, {}, 0},
    {"cut before the y", "\x1b[?1049;1$", false, Kind::kPartial, {}, 0},
    {"a key", "\x1b[D", true, Kind::kNotAReply, {}, 0},
    {"ctrl+left", "\x1b[1;5D", true, Kind::kNotAReply, {}, 0},
    {"one number only", "\x1b[5R", true, Kind::kNotAReply, {}, 0},
    {"three numbers", "\x1b[1;2;3R", true, Kind::kNotAReply, {}, 0},
    {"empty row", "\x1b[;5R", true, Kind::kNotAReply, {}, 0},
    {"mode report without its dollar", "\x1b[?1049;1y", false, Kind::kNotAReply, {}, 0},
    {"a number too large", "\x1b[999999;1R", true, Kind::kNotAReply, {}, 0},
    {"ss3", "\x1bOR", true, Kind::kNotAReply, {}, 0},
    {"a letter", "a", true, Kind::kNotAReply, {}, 0},
};

TEST(DecodeReply, RepliesToldFromKeys) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReplyResult r = DecodeReply(c.bytes, c.awaited);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == Kind::kComplete) {
      EXPECT_EQ(r.reply, c.reply);
      EXPECT_EQ(r.used, c.used);
    }
  }
}

}  // namespace
}  // namespace tavex
