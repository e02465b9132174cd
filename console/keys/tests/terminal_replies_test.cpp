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
    {"cursor report", "\x1b[12;34R", true, Kind::Complete, {Reply::CursorPosition, 12, 34}, 8},
    {"cursor report before a key",
     "\x1b[5;7Rx",
     true,
     Kind::Complete,
     {Reply::CursorPosition, 5, 7},
     6},
    {"ctrl+f3 form while a report is awaited",
     "\x1b[1;5R",
     true,
     Kind::Complete,
     {Reply::CursorPosition, 1, 5},
     6},
    {"ctrl+f3 form with no report awaited", "\x1b[1;5R", false, Kind::NotAReply, {}, 0},
    {"alternate screen on",
     "\x1b[?1049;1$y",
     false,
     Kind::Complete,
     {Reply::ModeReport, 1049, 1},
     11},
    {"alternate screen reset",
     "\x1b[?1047;2$y",
     true,
     Kind::Complete,
     {Reply::ModeReport, 1047, 2},
     11},
    {"mode not recognised",
     "\x1b[?1049;0$y",
     false,
     Kind::Complete,
     {Reply::ModeReport, 1049, 0},
     11},
    {"cut after esc", "\x1b", false, Kind::Partial, {}, 0},
    {"cut in the row", "\x1b[12", true, Kind::Partial, {}, 0},
    {"cut after the row", "\x1b[12;", true, Kind::Partial, {}, 0},
    {"cut in a mode report", "\x1b[?1049;1", false, Kind::Partial, {}, 0},
    {"cut before the y", "\x1b[?1049;1$", false, Kind::Partial, {}, 0},
    {"a key", "\x1b[D", true, Kind::NotAReply, {}, 0},
    {"ctrl+left", "\x1b[1;5D", true, Kind::NotAReply, {}, 0},
    {"one number only", "\x1b[5R", true, Kind::NotAReply, {}, 0},
    {"three numbers", "\x1b[1;2;3R", true, Kind::NotAReply, {}, 0},
    {"empty row", "\x1b[;5R", true, Kind::NotAReply, {}, 0},
    {"mode report without its dollar", "\x1b[?1049;1y", false, Kind::NotAReply, {}, 0},
    {"a number too large", "\x1b[999999;1R", true, Kind::NotAReply, {}, 0},
    {"ss3", "\x1bOR", true, Kind::NotAReply, {}, 0},
    {"a letter", "a", true, Kind::NotAReply, {}, 0},
};

TEST(DecodeReply, RepliesToldFromKeys) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReplyResult r = DecodeReply(c.bytes, c.awaited);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == Kind::Complete) {
      EXPECT_EQ(r.reply, c.reply);
      EXPECT_EQ(r.used, c.used);
    }
  }
}

}  // namespace
}  // namespace tavex
