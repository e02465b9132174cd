// Turns the bytes a terminal sends into the keys of a PC keyboard.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys/keys.h"

namespace tavex {

// One row of the table: what the terminal sends for a key.
struct KeySequence {
  std::string bytes;
  Key key;
};

// Terminfo's name for a key string and the PC key it stands for.
struct KeyCapability {
  const char* name;
  Key key;
};

// The key strings looked up in terminfo (standard and extended names).
const std::vector<KeyCapability>& KeyCapabilities();

// Sequences of the cursor and function keys in the forms terminals send whatever their
// keypad mode: both cursor-key forms, the xterm modifier forms, the Linux console's F1-F5.
std::vector<KeySequence> BuiltinSequences();

// The decoder's table: the terminal's own key strings (lookup returns nullptr or "" for a
// key it lacks), then the built-in forms the terminal did not already claim.
std::vector<KeySequence> BuildKeyTable(
    const std::function<const char*(const char* capname)>& lookup);

struct DecodeResult {
  enum class Kind {
    Complete,  // key, made of the first `used` bytes
    Partial,   // may be the start of a key: wait for more bytes (or settle)
    NotAKey,   // the first `used` bytes stand for no PC key; drop them
  };
  Kind kind = Kind::Partial;
  Key key{};
  std::size_t used = 0;
  // NotAKey for a character the keyboard cannot deliver (code page 437 lacks it, or it is a
  // code the PC withholds); 0 otherwise.
  char32_t character = 0;
};

// What becomes of a character that is NotAKey. Unset, it is skipped like an unknown key. A
// program that sets it gets the character and returns the bytes to type in its place (no
// control byte among them: 00h-1Fh and 7Fh act), or "" to refuse it: the terminal then hands over
// the key ScanKey(scan::kRefusedCharacter), which the line editor beeps at.
using TypingHook = std::function<std::string(char32_t)>;
void SetTypingHook(TypingHook hook);
const TypingHook& CurrentTypingHook();

// How bytes of 128 and above arrive: as UTF-8, or one byte a character (the code point of
// each byte 0x80-0xFF given by the locale; 0 when the byte is no character).
struct InputEncoding {
  bool utf8 = true;
  std::array<char32_t, 128> high_bytes{};
};

class KeyDecoder {
 public:
  KeyDecoder(std::vector<KeySequence> table, InputEncoding encoding);

  // Decodes the first key of input. With settled, no more bytes will come for what is
  // there (the short wait after Esc has passed), so it never answers Partial: a lone Esc
  // is then the Esc key.
  DecodeResult Decode(std::string_view input, bool settled = false) const;

 private:
  DecodeResult DecodeAltPrefixed(std::string_view input, bool settled) const;

  std::vector<KeySequence> table_;
  InputEncoding encoding_;
};

// The PC key for Alt with a letter, digit, '-' or '='; {0, 0} when there is none.
Key AltKeyOf(char ch);
// The PC key for Alt with a key that has a code of its own (F1-F12); {0, 0} when there is none.
Key AltFormOf(Key key);

}  // namespace tavex
