#include "console/keys/key_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tavex {

namespace {

constexpr char kEsc = 0x1B;

}  // namespace

std::chrono::milliseconds EscapeWaitOf(const char* escdelay) {
  if (escdelay == nullptr || *escdelay < '0' || *escdelay > '9') return kDefaultEscapeWait;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(escdelay, &end, 10);
  if (*end != '\0' || errno != 0) return kDefaultEscapeWait;
  return std::min(std::chrono::milliseconds(ms), kLongestEscapeWait);
}

KeyInput::KeyInput(KeyDecoder decoder, std::chrono::milliseconds wait)
    : decoder_(std::move(decoder)), wait_(wait) {}

void KeyInput::Add(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  bytes_.append(bytes);
  last_ = now;
}

std::optional<KeyInput::Clock::time_point> KeyInput::SettlesAt() const {
  if (bytes_.empty()) return std::nullopt;
  return last_ + wait_;
}

std::optional<KeyInput::Item> KeyInput::Next(Clock::time_point now) {
  using Kind = ReplyResult::Kind;
  if (bytes_.empty()) return std::nullopt;
  const bool settled = now >= last_ + wait_;
  if (cursor_reports_awaited_ > 0 && now >= awaited_until_) cursor_reports_awaited_ = 0;
  const bool awaited = cursor_reports_awaited_ > 0;
  const ReplyResult reply = DecodeReply(bytes_, awaited);
  if (reply.kind == Kind::Complete) {
    bytes_.erase(0, reply.used);
    if (reply.reply.kind == TerminalReply::Kind::CursorPosition) --cursor_reports_awaited_;
    return reply.reply;
  }
  // Esc typed just before a reply came: the Esc stands alone.
  if (bytes_.size() > 1 && bytes_[0] == kEsc && bytes_[1] == kEsc) {
    const ReplyResult after = DecodeReply(std::string_view(bytes_).substr(1), awaited);
    if (after.kind == Kind::Complete) {
      bytes_.erase(0, 1);
      return DecodeResult{DecodeResult::Kind::Complete, CharKey(27), 1};
    }
    if (after.kind == Kind::Partial && !settled) return std::nullopt;
  }
  if (reply.kind == Kind::Partial && !settled) return std::nullopt;
  const DecodeResult key = decoder_.Decode(bytes_, settled);
  if (key.kind == DecodeResult::Kind::Partial) return std::nullopt;
  bytes_.erase(0, std::max<std::size_t>(key.used, 1));
  return key;
}

}  // namespace tavex
