// The real terminal under the Console: /dev/tty, known through terminfo.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/core/console.h"

namespace tavex {

// Opens /dev/tty and sets it up (raw mode, keypad, hidden cursor). nullptr when there is no
// terminal to set up (no /dev/tty, unknown TERM); `problem` then says why, for the user. May
// set the screen's cursor to where the terminal's cursor stands. A terminal type known only
// through a stand-in is said on standard error, before anything is drawn, as `program`'s
// notice, and TERM is set to the stand-in so the programs it starts need not say it again.
std::unique_ptr<Terminal> OpenTerminal(Screen& screen, std::string* problem = nullptr,
                                       std::string_view program = "");

// The descriptor of a terminal OpenTerminal made; -1 for any other Terminal.
int TtyDescriptor(Terminal& terminal);

}  // namespace tavex
