#include "console/keys/key_decoder.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "console/base/cp437.h"
#include "console/base/text.h"

namespace tavex {

namespace {

constexpr char kEsc = 0x1B;

// The scan code of F1-F12 (index 0-11) in one modifier group: F11 and F12 were added to the
// PC keyboard later and got codes apart from F1-F10.
std::uint8_t FunctionKeyCode(int index, std::uint8_t f1, std::uint8_t f11) {
  return static_cast<std::uint8_t>(index < 10 ? f1 + index : f11 + (index - 10));
}

std::vector<KeyCapability> MakeCapabilities() {
  std::vector<KeyCapability> caps = {
      {"kcub1", ScanKey(scan::kLeft)},
      {"kcuf1", ScanKey(scan::kRight)},
      {"kcuu1", ScanKey(scan::kUp)},
      {"kcud1", ScanKey(scan::kDown)},
      {"khome", ScanKey(scan::kHome)},
      {"kend", ScanKey(scan::kEnd)},
      {"kich1", ScanKey(scan::kIns)},
      {"kdch1", ScanKey(scan::kDel)},
      {"kpp", ScanKey(scan::kPgUp)},
      {"knp", ScanKey(scan::kPgDn)},
      {"kcbt", ScanKey(scan::kShiftTab)},
      {"kbs", CharKey(8)},
      {"kent", CharKey(13)},
      // Shift does not change what the PC reports for these keys.
      {"kLFT", ScanKey(scan::kLeft)},
      {"kRIT", ScanKey(scan::kRight)},
      {"kUP", ScanKey(scan::kUp)},
      {"kDN", ScanKey(scan::kDown)},
      {"kHOM", ScanKey(scan::kHome)},
      {"kEND", ScanKey(scan::kEnd)},
      {"kPRV", ScanKey(scan::kPgUp)},
      {"kNXT", ScanKey(scan::kPgDn)},
      {"kIC", ScanKey(scan::kIns)},
      {"kDC", ScanKey(scan::kDel)},
      {"kLFT5", ScanKey(scan::kCtrlLeft)},
      {"kRIT5", ScanKey(scan::kCtrlRight)},
      {"kHOM5", ScanKey(scan::kCtrlHome)},
      {"kEND5", ScanKey(scan::kCtrlEnd)},
      {"kPRV5", ScanKey(scan::kCtrlPgUp)},
      {"kNXT5", ScanKey(scan::kCtrlPgDn)},
      {"kLFT6", ScanKey(scan::kCtrlLeft)},
      {"kRIT6", ScanKey(scan::kCtrlRight)},
      {"kHOM6", ScanKey(scan::kCtrlHome)},
      {"kEND6", ScanKey(scan::kCtrlEnd)},
      {"kPRV6", ScanKey(scan::kCtrlPgUp)},
      {"kNXT6", ScanKey(scan::kCtrlPgDn)},
  };
  // Function keys as terminfo numbers them: 12 plain, then 12 each with Shift, Ctrl,
  // Ctrl+Shift (no PC key) and Alt.
  static const char* const kNames[] = {
      "kf1",  "kf2",  "kf3",  "kf4",  "kf5",  "kf6",  "kf7",  "kf8",  "kf9",  "kf10",
      "kf11", "kf12", "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20",
      "kf21", "kf22", "kf23", "kf24", "kf25", "kf26", "kf27", "kf28", "kf29", "kf30",
      "kf31", "kf32", "kf33", "kf34", "kf35", "kf36", "kf37", "kf38", "kf39", "kf40",
      "kf41", "kf42", "kf43", "kf44", "kf45", "kf46", "kf47", "kf48", "kf49", "kf50",
      "kf51", "kf52", "kf53", "kf54", "kf55", "kf56", "kf57", "kf58", "kf59", "kf60"};
  struct Group {
    int first;  // index into kNames of F1 in this group
    std::uint8_t f1, f11;
  };
  const Group groups[] = {{0, scan::kF1, scan::kF11},
                          {12, scan::kShiftF1, scan::kShiftF11},
                          {24, scan::kCtrlF1, scan::kCtrlF11},
                          {48, scan::kAltF1, scan::kAltF11}};
  for (const auto& g : groups) {
    for (int i = 0; i < 12; ++i) {
      caps.push_back({kNames[g.first + i], ScanKey(FunctionKeyCode(i, g.f1, g.f11))});
    }
  }
  return caps;
}

// kf13 and above: terminfo's names for the function keys with modifiers.
bool IsModifiedFunctionKeyName(const char* name) {
  return name[0] == 'k' && name[1] == 'f' && std::atoi(name + 2) >= 13;
}

struct Parsed {
  enum class Kind { kComplete, kPartial, kMalformed } kind;
  std::size_t length = 0;
};

// The extent of a control sequence after ESC [ or ESC O: parameters, intermediates, final.
Parsed ParseControlSequence(std::string_view input) {
  std::size_t i = 2;
  while (i < input.size() && input[i] >= 0x30 && input[i] <= 0x3F) ++i;
  while (i < input.size() && input[i] >= 0x20 && input[i] <= 0x2F) ++i;
  if (i == input.size()) return {Parsed::Kind::kPartial, i};
  if (input[i] >= 0x40 && input[i] <= 0x7E) return {Parsed::Kind::kComplete, i + 1};
  return {Parsed::Kind::kMalformed, i};
}

bool SkippedCharacter(std::uint8_t byte) {
  // The PC keyboard never hands these over when typed with Alt and the keypad.
  return byte < 0x80 || IsWithheldChar(byte);
}

DecodeResult FromCodePoint(char32_t ch, std::size_t used) {
  const auto byte = UnicodeToCp437(ch);
  if (!byte || SkippedCharacter(*byte)) return {DecodeResult::Kind::kNotAKey, {}, used, ch};
  return {DecodeResult::Kind::kComplete, CharKey(*byte), used};
}

DecodeResult DecodeUtf8(std::string_view input, bool settled) {
  const auto lead = static_cast<std::uint8_t>(input[0]);
  std::size_t n;
  char32_t ch;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, ch = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, ch = lead & 0x07;
  } else {
    return {DecodeResult::Kind::kNotAKey, {}, 1};
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= input.size()) {
      if (settled) return {DecodeResult::Kind::kNotAKey, {}, input.size()};
      return {DecodeResult::Kind::kPartial, {}, 0};
    }
    const auto b = static_cast<std::uint8_t>(input[i]);
    if ((b & 0xC0) != 0x80) return {DecodeResult::Kind::kNotAKey, {}, i};
    ch = (ch << 6) | (b & 0x3F);
  }
  const bool overlong = (n == 3 && ch < 0x800) || (n == 4 && ch < 0x10000);
  if (overlong || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    return {DecodeResult::Kind::kNotAKey, {}, n};
  }
  return FromCodePoint(ch, n);
}

DecodeResult DecodeEscape(std::string_view input, bool settled) {
  using Kind = DecodeResult::Kind;
  const Key esc = CharKey(27);
  if (input.size() == 1) {
    if (settled) return {Kind::kComplete, esc, 1};
    return {Kind::kPartial, {}, 0};
  }
  const char next = input[1];
  if (next == '[' || next == 'O') {
    const Parsed p = ParseControlSequence(input);
    if (p.kind == Parsed::Kind::kPartial && !settled) return {Kind::kPartial, {}, 0};
    // A sequence the table does not know, complete, cut short or broken off, is dropped.
    if (p.length > 2) return {Kind::kNotAKey, {}, p.length};
    // Only ESC and the letter are there: Alt+O, or Alt+[ (which the PC does not report).
  }
  const Key alt = AltKeyOf(next);
  if (alt != Key{}) return {Kind::kComplete, alt, 2};
  // Alt with other printable keys: the PC has no code for them.
  if (next >= 0x20 && next <= 0x7E) return {Kind::kNotAKey, {}, 2};
  // Esc followed by a control key or a character: the Esc stands alone.
  return {Kind::kComplete, esc, 1};
}

TypingHook& TheTypingHook() {
  static TypingHook hook;
  return hook;
}

}  // namespace

void SetTypingHook(TypingHook hook) {
  TheTypingHook() = std::move(hook);
}

const TypingHook& CurrentTypingHook() {
  return TheTypingHook();
}

const std::vector<KeyCapability>& KeyCapabilities() {
  static const std::vector<KeyCapability> caps = MakeCapabilities();
  return caps;
}

Key AltKeyOf(char ch) {
  static constexpr char kRows[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
  ch = UpperCaseChar(ch);
  if (ch >= 'A' && ch <= 'Z') {
    for (std::size_t i = 0; i < sizeof kRows - 1; ++i) {
      if (kRows[i] == ch) return ScanKey(static_cast<std::uint8_t>(0x10 + i));
    }
  }
  if (ch >= '1' && ch <= '9') return ScanKey(static_cast<std::uint8_t>(scan::kAlt1 + (ch - '1')));
  if (ch == '0') return ScanKey(scan::kAlt1 + 9);
  if (ch == '-') return ScanKey(scan::kAltMinus);
  if (ch == '=') return ScanKey(scan::kAltEquals);
  return Key{};
}

Key AltFormOf(Key key) {
  if (key.ch != 0) return Key{};
  if (key.scan >= scan::kF1 && key.scan < scan::kF1 + 10) {
    return ScanKey(static_cast<std::uint8_t>(scan::kAltF1 + (key.scan - scan::kF1)));
  }
  if (key.scan == scan::kF11) return ScanKey(scan::kAltF11);
  if (key.scan == scan::kF12) return ScanKey(scan::kAltF12);
  return Key{};
}

std::vector<KeySequence> BuiltinSequences() {
  std::vector<KeySequence> out;
  const std::string esc(1, kEsc);
  const std::string csi = esc + "[";
  const std::string ss3 = esc + "O";
  // Cursor keys: both forms; xterm's modifier parameter 2 is Shift, 5 Ctrl, 6 Ctrl+Shift.
  struct Cursor {
    char final;
    std::uint8_t plain, ctrl;  // ctrl 0: the PC has no Ctrl form
  };
  const Cursor cursors[] = {{'A', scan::kUp, 0},
                            {'B', scan::kDown, 0},
                            {'C', scan::kRight, scan::kCtrlRight},
                            {'D', scan::kLeft, scan::kCtrlLeft},
                            {'H', scan::kHome, scan::kCtrlHome},
                            {'F', scan::kEnd, scan::kCtrlEnd}};
  for (const auto& c : cursors) {
    out.push_back({csi + c.final, ScanKey(c.plain)});
    out.push_back({ss3 + c.final, ScanKey(c.plain)});
    out.push_back({csi + "1;2" + c.final, ScanKey(c.plain)});
    if (c.ctrl != 0) {
      out.push_back({csi + "1;5" + c.final, ScanKey(c.ctrl)});
      out.push_back({csi + "1;6" + c.final, ScanKey(c.ctrl)});
    }
  }
  // rxvt's Ctrl+Left and Ctrl+Right, and its Shift with the arrows.
  out.push_back({ss3 + "d", ScanKey(scan::kCtrlLeft)});
  out.push_back({ss3 + "c", ScanKey(scan::kCtrlRight)});
  for (const auto& [final, key] : {std::pair{'a', scan::kUp}, std::pair{'b', scan::kDown},
                                   std::pair{'c', scan::kRight}, std::pair{'d', scan::kLeft}}) {
    out.push_back({csi + final, ScanKey(key)});
  }
  // The editing keys, numbered.
  struct Tilde {
    const char* number;
    std::uint8_t plain, ctrl;
  };
  const Tilde tildes[] = {{"1", scan::kHome, scan::kCtrlHome},
                          {"2", scan::kIns, 0},
                          {"3", scan::kDel, 0},
                          {"4", scan::kEnd, scan::kCtrlEnd},
                          {"5", scan::kPgUp, scan::kCtrlPgUp},
                          {"6", scan::kPgDn, scan::kCtrlPgDn},
                          {"7", scan::kHome, scan::kCtrlHome},
                          {"8", scan::kEnd, scan::kCtrlEnd}};
  for (const auto& t : tildes) {
    out.push_back({csi + t.number + "~", ScanKey(t.plain)});
    out.push_back({csi + t.number + ";2~", ScanKey(t.plain)});
    // rxvt ends the number with $ for Shift and ^ for Ctrl.
    out.push_back({csi + t.number + "$", ScanKey(t.plain)});
    if (t.ctrl != 0) {
      out.push_back({csi + t.number + ";5~", ScanKey(t.ctrl)});
      out.push_back({csi + t.number + ";6~", ScanKey(t.ctrl)});
      out.push_back({csi + t.number + "^", ScanKey(t.ctrl)});
    }
  }
  out.push_back({csi + "Z", ScanKey(scan::kShiftTab)});
  // Function keys.
  struct Modifier {
    const char* param;
    std::uint8_t f1, f11;
  };
  const Modifier modifiers[] = {{"2", scan::kShiftF1, scan::kShiftF11},
                                {"5", scan::kCtrlF1, scan::kCtrlF11},
                                {"3", scan::kAltF1, scan::kAltF11}};
  const char finals[] = "PQRS";
  for (int i = 0; i < 4; ++i) {
    out.push_back({ss3 + finals[i], ScanKey(FunctionKeyCode(i, scan::kF1, scan::kF11))});
    out.push_back(
        {csi + std::to_string(11 + i) + "~", ScanKey(FunctionKeyCode(i, scan::kF1, scan::kF11))});
    for (const auto& m : modifiers) {
      out.push_back({csi + "1;" + m.param + finals[i], ScanKey(FunctionKeyCode(i, m.f1, m.f11))});
    }
  }
  const int numbers[] = {15, 17, 18, 19, 20, 21, 23, 24};  // F5-F12
  for (int i = 4; i < 12; ++i) {
    const std::string n = std::to_string(numbers[i - 4]);
    out.push_back({csi + n + "~", ScanKey(FunctionKeyCode(i, scan::kF1, scan::kF11))});
    for (const auto& m : modifiers) {
      out.push_back({csi + n + ";" + m.param + "~", ScanKey(FunctionKeyCode(i, m.f1, m.f11))});
    }
  }
  // rxvt's function keys with Shift and Ctrl. Its Shift+F1 and Shift+F2 are F11 and F12, as
  // on a VT220, whose F13-F20 are Shift+F3 to Shift+F10 here; Shift+F11 and Shift+F12 end in $
  // and Ctrl+F1-F12 in ^.
  const int vt220_numbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  const int shifted_numbers[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift+F3-F10
  for (int i = 0; i < 8; ++i) {
    out.push_back({csi + std::to_string(shifted_numbers[i]) + "~",
                   ScanKey(FunctionKeyCode(i + 2, scan::kShiftF1, scan::kShiftF11))});
  }
  out.push_back({csi + "23$", ScanKey(scan::kShiftF11)});
  out.push_back({csi + "24$", ScanKey(scan::kShiftF12)});
  for (int i = 0; i < 12; ++i) {
    out.push_back({csi + std::to_string(vt220_numbers[i]) + "^",
                   ScanKey(FunctionKeyCode(i, scan::kCtrlF1, scan::kCtrlF11))});
  }
  // The Linux console's F1-F5.
  for (int i = 0; i < 5; ++i) {
    out.push_back(
        {csi + "[" + static_cast<char>('A' + i), ScanKey(FunctionKeyCode(i, scan::kF1, 0))});
  }
  // The numeric keypad in application mode (which smkx switches on in xterm). Terminfo
  // names some of these keypad corners (ka1, kc1, ...), but a terminal sends them for the
  // digits as well, so they stay digits.
  const char* const keypad = "pqrstuvwxy";
  for (int i = 0; i < 10; ++i) {
    out.push_back({ss3 + keypad[i], CharKey(static_cast<std::uint8_t>('0' + i))});
  }
  const std::pair<char, char> keypad_ops[] = {{'n', '.'}, {'j', '*'}, {'k', '+'}, {'l', ','},
                                              {'m', '-'}, {'o', '/'}, {'X', '='}, {'M', 13}};
  for (const auto& [final, ch] : keypad_ops) {
    out.push_back({ss3 + final, CharKey(static_cast<std::uint8_t>(ch))});
  }
  return out;
}

std::vector<KeySequence> BuildKeyTable(
    const std::function<const char*(const char* capname)>& lookup) {
  std::vector<KeySequence> table;
  std::set<std::string> claimed;
  // Terminfo numbers a VT220's keys F13-F20 (rxvt, the Linux console: Shift+F3 to Shift+F10)
  // where it numbers xterm's Shift+F1-F12: the built-in forms know which is which.
  const char* f13 = lookup("kf13");
  const bool vt220_numbering = f13 != nullptr && std::strcmp(f13, "\x1b[25~") == 0;
  for (const auto& cap : KeyCapabilities()) {
    if (vt220_numbering && IsModifiedFunctionKeyName(cap.name)) continue;
    const char* value = lookup(cap.name);
    if (value == nullptr || *value == '\0') continue;
    std::string bytes(value);
    // A one-byte key string would take an ordinary key away (kcub1=^H on old terminals);
    // the ordinary key wins. The backspace string is the exception: it is that key.
    if (bytes.size() == 1 && std::strcmp(cap.name, "kbs") != 0) continue;
    if (!claimed.insert(bytes).second) continue;
    table.push_back({std::move(bytes), cap.key});
  }
  for (auto& seq : BuiltinSequences()) {
    if (claimed.insert(seq.bytes).second) table.push_back(std::move(seq));
  }
  return table;
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> table, InputEncoding encoding)
    : table_(std::move(table)), encoding_(encoding) {}

// ESC before a key sequence is Alt with that key (rxvt's form: ESC ESC [ 1 1 ~ is Alt+F1).
DecodeResult KeyDecoder::DecodeAltPrefixed(std::string_view input, bool settled) const {
  using Kind = DecodeResult::Kind;
  if (input.size() == 2 && !settled) return {Kind::kPartial, {}, 0};
  if (input.size() > 2 && (input[2] == '[' || input[2] == 'O')) {
    const DecodeResult inner = Decode(input.substr(1), settled);
    if (inner.kind == Kind::kPartial) return inner;
    // More than ESC and a letter: a whole sequence followed the first ESC.
    if (inner.used > 2) {
      const Key alt = inner.kind == Kind::kComplete ? AltFormOf(inner.key) : Key{};
      if (alt != Key{}) return {Kind::kComplete, alt, inner.used + 1};
      // Alt with a key the PC has no Alt code for.
      return {Kind::kNotAKey, {}, inner.used + 1};
    }
  }
  // Esc, then another Esc or Alt with a letter.
  return {Kind::kComplete, CharKey(27), 1};
}

DecodeResult KeyDecoder::Decode(std::string_view input, bool settled) const {
  using Kind = DecodeResult::Kind;
  if (input.empty()) return {Kind::kPartial, {}, 0};
  const KeySequence* best = nullptr;
  bool longer_possible = false;
  for (const auto& seq : table_) {
    if (seq.bytes.size() > input.size()) {
      if (seq.bytes.compare(0, input.size(), input) == 0) longer_possible = true;
    } else if (input.compare(0, seq.bytes.size(), seq.bytes) == 0) {
      if (best == nullptr || seq.bytes.size() > best->bytes.size()) best = &seq;
    }
  }
  if (longer_possible && !settled) return {Kind::kPartial, {}, 0};
  if (best != nullptr) return {Kind::kComplete, best->key, best->bytes.size()};

  const auto first = static_cast<std::uint8_t>(input[0]);
  if (first == kEsc && input.size() > 1 && input[1] == kEsc)
    return DecodeAltPrefixed(input, settled);
  if (first == kEsc) return DecodeEscape(input, settled);
  if (first == 0) return {Kind::kComplete, ScanKey(scan::kCtrl2), 1};
  if (first < 0x80) return {Kind::kComplete, CharKey(first), 1};
  if (encoding_.utf8) return DecodeUtf8(input, settled);
  const char32_t ch = encoding_.high_bytes[first - 0x80];
  if (ch == 0) return {Kind::kNotAKey, {}, 1};
  return FromCodePoint(ch, 1);
}

}  // namespace tavex
