// A key as the PC keyboard reports it: a character, or 0 and a scan code.
#pragma once

#include <cstdint>

namespace tavex {

struct Key {
  std::uint8_t ch = 0;    // the character; 0 for keys that have none
  std::uint8_t scan = 0;  // for ch == 0: which key (the PC scan codes below)
  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key CharKey(std::uint8_t ch) {
  return Key{ch, 0};
}
inline constexpr Key ScanKey(std::uint8_t scan) {
  return Key{0, scan};
}

// Extended keys, by the codes the PC BIOS gives them.
namespace scan {
inline constexpr std::uint8_t kBreak = 0x00;  // Ctrl+Break: both bytes 0
inline constexpr std::uint8_t kCtrl2 = 0x03;  // NUL from Ctrl+2, Ctrl+Space, Ctrl+@
inline constexpr std::uint8_t kShiftTab = 0x0F;
// Alt+letters: 0x10-0x19 (QWERTYUIOP), 0x1E-0x26 (ASDFGHJKL), 0x2C-0x32 (ZXCVBNM)
inline constexpr std::uint8_t kF1 = 0x3B;  // F1-F10: 0x3B-0x44
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPgUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPgDn = 0x51;
inline constexpr std::uint8_t kIns = 0x52;
inline constexpr std::uint8_t kDel = 0x53;
inline constexpr std::uint8_t kShiftF1 = 0x54;  // Shift+F1-F10: 0x54-0x5D
inline constexpr std::uint8_t kCtrlF1 = 0x5E;   // Ctrl+F1-F10: 0x5E-0x67
inline constexpr std::uint8_t kAltF1 = 0x68;    // Alt+F1-F10: 0x68-0x71
inline constexpr std::uint8_t kCtrlPrtSc = 0x72;
inline constexpr std::uint8_t kCtrlLeft = 0x73;
inline constexpr std::uint8_t kCtrlRight = 0x74;
inline constexpr std::uint8_t kCtrlEnd = 0x75;
inline constexpr std::uint8_t kCtrlPgDn = 0x76;
inline constexpr std::uint8_t kCtrlHome = 0x77;
inline constexpr std::uint8_t kAlt1 = 0x78;  // Alt+1-9, Alt+0: 0x78-0x81
inline constexpr std::uint8_t kAltMinus = 0x82;
inline constexpr std::uint8_t kAltEquals = 0x83;
inline constexpr std::uint8_t kCtrlPgUp = 0x84;
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
inline constexpr std::uint8_t kShiftF11 = 0x87;
inline constexpr std::uint8_t kShiftF12 = 0x88;
inline constexpr std::uint8_t kCtrlF11 = 0x89;
inline constexpr std::uint8_t kCtrlF12 = 0x8A;
inline constexpr std::uint8_t kAltF11 = 0x8B;
inline constexpr std::uint8_t kAltF12 = 0x8C;
// No PC key: a character typed that the program was set to refuse (see TypingHook).
inline constexpr std::uint8_t kRefusedCharacter = 0xFF;
}  // namespace scan

inline constexpr Key kBreakKey = ScanKey(scan::kBreak);

// Character codes a PC keyboard can deliver that never reach a program: 224 and 240, the
// enhanced keyboard's prefix bytes, and 253.
inline constexpr bool IsWithheldChar(std::uint8_t ch) {
  return ch == 224 || ch == 240 || ch == 253;
}

}  // namespace tavex
