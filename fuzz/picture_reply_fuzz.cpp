// Arbitrary terminal answers through ProtocolOfReplies, whole and cut anywhere: once an answer
// is complete, more bytes after it never change what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "programs/tavex-envelope/terminal_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view replies(reinterpret_cast<const char*>(data), size);
  const auto whole = tavex::ProtocolOfReplies(replies);
  for (std::size_t cut = 0; cut <= replies.size(); ++cut) {
    const auto part = tavex::ProtocolOfReplies(replies.substr(0, cut));
    if (part && whole != part) std::abort();
  }
  return 0;
}
