// Key sequences for tests, written as runs of typed characters and single keys:
// KeySequence({"abc", ScanKey(scan::kHome), "X\r"}).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/keys/keys.h"

namespace tavex::testing {

// A run of typed characters (every byte of the text, NUL too) or one key.
struct KeyPiece {
  KeyPiece(const char* typed) : KeyPiece(std::string(typed)) {}
  KeyPiece(const std::string& typed) {
    for (const char c : typed) keys.push_back(CharKey(static_cast<std::uint8_t>(c)));
  }
  KeyPiece(Key k) : keys{k} {}
  std::vector<Key> keys;
};

inline std::vector<Key> KeySequence(std::initializer_list<KeyPiece> pieces) {
  std::vector<Key> out;
  for (const KeyPiece& p : pieces) out.insert(out.end(), p.keys.begin(), p.keys.end());
  return out;
}

}  // namespace tavex::testing
