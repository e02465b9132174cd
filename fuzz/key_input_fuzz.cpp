// Run with: cmake -DTAVEX_FUZZ=ON (clang), then build/fuzz/key_input_fuzz -max_len=96
// Arbitrary terminal bytes, keys and replies mixed, through the timed key input: all at once,
// and a byte at a time within the escape wait, must give the same keys and replies; what is
// held must be gone once the wait has passed. The first byte says whether a cursor report is
// awaited.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/keys/key_input.h"

namespace {

using namespace std::chrono_literals;
using Clock = tavex::KeyInput::Clock;

struct Told {
  std::vector<tavex::Key> keys;
  std::vector<tavex::TerminalReply> replies;
  bool operator==(const Told&) const = default;
};

tavex::KeyInput MakeInput() {
  return tavex::KeyInput(
      tavex::KeyDecoder(tavex::BuildKeyTable([](const char* name) -> const char* {
                          const std::string_view n(name);
                          if (n == "kcub1") return "\x1bOD";
                          if (n == "kbs") return "\x7f";
                          if (n == "kf13") return "\x1b[25~";
                          return nullptr;
                        }),
                        tavex::InputEncoding{}),
      100ms);
}

void Drain(tavex::KeyInput& input, Clock::time_point now, Told& told) {
  while (const auto item = input.Next(now)) {
    if (const auto* key = std::get_if<tavex::DecodeResult>(&*item)) {
      if (key->kind == tavex::DecodeResult::Kind::Complete) told.keys.push_back(key->key);
    } else {
      told.replies.push_back(std::get<tavex::TerminalReply>(*item));
    }
  }
}

Told Feed(std::string_view bytes, std::size_t piece, bool awaited) {
  tavex::KeyInput input = MakeInput();
  if (awaited) input.AwaitCursorReport();
  Told told;
  Clock::time_point now{};
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    input.Add(bytes.substr(at, piece), now);
    Drain(input, now, told);
    now += 50ms;
  }
  if (const auto settles = input.SettlesAt()) Drain(input, *settles, told);
  if (!input.Empty()) std::abort();
  return told;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool awaited = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (Feed(bytes, bytes.size() + 1, awaited) != Feed(bytes, 1, awaited)) std::abort();
  return 0;
}
