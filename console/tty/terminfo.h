// What the terminal is, as terminfo and the locale describe it: its capability strings with the
// padding stripped, its numbers and flags, and whether it takes UTF-8.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "console/screen/terminal_draw.h"

namespace tavex {

// The stand-in for a terminal type this machine has no entry for: the well-known type of
// its family, or nullptr when there is none safe to take (only xterm-* names have one).
const char* StandInTerminalType(std::string_view term);

// Loads the entry of $TERM for the terminal on fd, or of its stand-in (then named in
// `stand_in`). False when there is neither; `problem` then says why, for the user.
bool LoadTerminfo(int fd, std::string& problem, std::string& stand_in);
void UnloadTerminfo();

// A capability string as terminfo has it, or nullptr when the terminal lacks it.
const char* FindCapability(const char* name);
// A capability string ready to send (padding stripped); empty when the terminal lacks it.
std::string ReadCapability(const char* name);
// A capability with two parameters, ready to send; empty when the terminal lacks it.
std::string FormatCapability(const char* name, int a, int b);
// A number capability; -1 or less when the terminal lacks it.
int ReadNumberCapability(const char* name);

// Cursor shapes for terminals known to take them although their terminfo entry has no
// string for it (no Ss): rxvt-unicode takes DECSCUSR, the Linux console a sequence of its
// own, whose sizes include the PC's half block.
void AddKnownCursorShapes(std::string_view term, TerminalCapabilities& caps);

// The capabilities the drawing needs, for a terminal that takes UTF-8 or not.
TerminalCapabilities ReadCapabilities(bool utf8);

// Whether the user's locale is UTF-8. When it is not, high_bytes gets the character each byte
// 80h-FFh stands for in the locale's code set (0 where none).
bool DetectUtf8Locale(std::array<char32_t, 128>& high_bytes);

}  // namespace tavex
