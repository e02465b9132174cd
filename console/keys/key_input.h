// The terminal's input as it arrives, in pieces and with gaps between them, told apart into
// keys, characters the keyboard lacks and the terminal's replies. A key sequence or a UTF-8
// character cut by a slow link is completed when the rest comes within the escape wait; what
// is still held when the wait has passed is settled (a lone ESC is then the Esc key).
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/keys/key_decoder.h"
#include "console/keys/terminal_replies.h"

namespace tavex {

// How long a piece of a sequence waits for the rest when ESCDELAY (milliseconds, as curses
// reads it) does not say: long enough for a sequence that an SSH connection splits.
inline constexpr std::chrono::milliseconds kDefaultEscapeWait{150};
// The longest wait ESCDELAY can ask for: a longer one would make Esc feel dead.
inline constexpr std::chrono::milliseconds kLongestEscapeWait{10000};

// The wait ESCDELAY asks for; the default when it is unset or not a number of milliseconds.
std::chrono::milliseconds EscapeWaitOf(const char* escdelay);

class KeyInput {
 public:
  using Clock = std::chrono::steady_clock;
  // A key (Complete) or a character or sequence that is no key (NotAKey), or a reply.
  using Item = std::variant<DecodeResult, TerminalReply>;

  KeyInput(KeyDecoder decoder, std::chrono::milliseconds wait);

  // Bytes read from the terminal at `now`.
  void Add(std::string_view bytes, Clock::time_point now);
  // The next item that can be told at `now`; none while the input is empty or what is held
  // may still grow into a longer sequence.
  std::optional<Item> Next(Clock::time_point now);
  // When what is held is settled if nothing more comes; none when nothing is held.
  std::optional<Clock::time_point> SettlesAt() const;

  // A cursor position report is on its way: the next one that comes before `until` is a
  // reply, not a key. (A terminal that never answers must not take Ctrl+F3 away for good.)
  void AwaitCursorReport(Clock::time_point until = Clock::time_point::max()) {
    ++cursor_reports_awaited_;
    awaited_until_ = std::max(awaited_until_, until);
  }

  void Clear() { bytes_.clear(); }
  bool Empty() const { return bytes_.empty(); }

 private:
  KeyDecoder decoder_;
  std::chrono::milliseconds wait_;
  std::string bytes_;
  Clock::time_point last_{};
  int cursor_reports_awaited_ = 0;
  Clock::time_point awaited_until_{};
};

}  // namespace tavex
