// The real terminal under the Console: /dev/tty, known through terminfo.
#pragma once

#include <memory>

#include "console/console.h"

namespace tavex {

// Opens /dev/tty and sets it up (raw mode, keypad, hidden cursor). nullptr when there is no
// terminal to set up (no /dev/tty, unknown TERM). May set the screen's cursor to where the
// terminal's cursor stands.
std::unique_ptr<Terminal> OpenTerminal(Screen& screen);

// The descriptor of a terminal OpenTerminal made; -1 for any other Terminal.
int TtyDescriptor(Terminal& terminal);

}  // namespace tavex
