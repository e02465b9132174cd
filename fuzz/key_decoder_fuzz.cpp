// Run with: cmake -DTAVEX_FUZZ=ON (clang), then build/bin/key_decoder_fuzz -max_len=64
// Arbitrary terminal bytes through the key decoder, once all at once and once a byte at a
// time: both must give the same keys, every answer must use bytes it has, and a settled
// decode must never ask for more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys/key_decoder.h"

namespace {

const tavex::KeyDecoder& Decoder() {
  static const tavex::KeyDecoder decoder(tavex::BuildKeyTable([](const char* name) -> const char* {
                                           // A few terminfo strings, so that the table holds both
                                           // kinds of entry.
                                           const std::string_view n(name);
                                           if (n == "kcub1") return "\x1bOD";
                                           if (n == "kbs") return "\x7f";
                                           if (n == "kf13") return "\x1b[23~";
                                           return nullptr;
                                         }),
                                         tavex::InputEncoding{});
  return decoder;
}

std::vector<tavex::Key> Decode(std::string_view bytes, std::size_t piece) {
  std::vector<tavex::Key> keys;
  std::string buffer;
  auto drain = [&](bool settled) {
    while (!buffer.empty()) {
      const tavex::DecodeResult r = Decoder().Decode(buffer, settled);
      if (r.kind == tavex::DecodeResult::Kind::kPartial) {
        if (settled) std::abort();
        return;
      }
      if (r.used == 0 || r.used > buffer.size()) std::abort();
      if (r.kind == tavex::DecodeResult::Kind::kComplete) keys.push_back(r.key);
      buffer.erase(0, r.used);
    }
  };
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    buffer.append(bytes.substr(at, piece));
    drain(false);
  }
  drain(true);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (Decode(bytes, size + 1) != Decode(bytes, 1)) std::abort();
  return 0;
}
