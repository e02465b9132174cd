#include "console/keys/terminal_replies.h"

namespace tavex {

namespace {

// A value larger than any row, column or mode a terminal reports: not a reply.
constexpr int kMaxValue = 99999;

}  // namespace

ReplyResult DecodeReply(std::string_view input, bool cursor_report_awaited) {
  using Kind = ReplyResult::Kind;
  if (input.empty() || input[0] != 0x1B) return {};
  if (input.size() == 1) return {Kind::Partial};
  if (input[1] != '[') return {};
  std::size_t i = 2;
  const bool mode = i < input.size() && input[i] == '?';
  if (mode) ++i;
  int values[2] = {0, 0};
  int count = 0;  // values begun
  bool digits = false;
  for (; i < input.size(); ++i) {
    const char c = input[i];
    if (c >= '0' && c <= '9') {
      if (!digits) ++count;
      digits = true;
      values[count - 1] = values[count - 1] * 10 + (c - '0');
      if (values[count - 1] > kMaxValue) return {};
    } else if (c == ';' && digits && count == 1) {
      digits = false;
    } else {
      break;
    }
  }
  if (mode) {
    if (i == input.size()) return {Kind::Partial};
    if (count != 2 || !digits || input[i] != '$') return {};
    if (i + 1 == input.size()) return {Kind::Partial};
    if (input[i + 1] != 'y') return {};
    return {Kind::Complete, {TerminalReply::Kind::ModeReport, values[0], values[1]}, i + 2};
  }
  if (!cursor_report_awaited) return {};
  if (i == input.size()) return {Kind::Partial};
  if (count != 2 || !digits || input[i] != 'R') return {};
  return {Kind::Complete, {TerminalReply::Kind::CursorPosition, values[0], values[1]}, i + 1};
}

}  // namespace tavex
