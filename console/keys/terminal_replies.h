// The answers a terminal sends to the programs' queries, told apart from keys: a cursor
// position report (ESC [ row ; column R) and a mode report (ESC [ ? mode ; state $ y).
#pragma once

#include <cstddef>
#include <string_view>

namespace tavex {

struct TerminalReply {
  enum class Kind { CursorPosition, ModeReport };
  Kind kind = Kind::CursorPosition;
  int first = 0;   // the row (1-based), or the mode
  int second = 0;  // the column (1-based), or the mode's state (1 set, 2 reset, 3 and 4 fixed)
  friend bool operator==(const TerminalReply&, const TerminalReply&) = default;
};

struct ReplyResult {
  enum class Kind {
    Complete,  // reply, made of the first `used` bytes
    Partial,   // may be the start of a reply: wait for more bytes
    NotAReply,
  };
  Kind kind = Kind::NotAReply;
  TerminalReply reply{};
  std::size_t used = 0;
};

// Whether the input starts with a reply. A cursor position report has the form of some keys
// (ESC [ 1 ; 5 R is xterm's Ctrl+F3), so it counts only while one is awaited.
ReplyResult DecodeReply(std::string_view input, bool cursor_report_awaited);

// Whether a mode report's state says the mode is on.
inline constexpr bool ModeIsOn(int state) {
  return state == 1 || state == 3;
}

}  // namespace tavex
