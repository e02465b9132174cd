// The real terminal under the Console: /dev/tty, known through terminfo.
#pragma once

#include <memory>

#include "console/console.h"
#include "console/sound/tone.h"

namespace tavex {

// Opens /dev/tty and sets it up (raw mode, keypad, hidden cursor). nullptr when there is no
// terminal to set up (no /dev/tty, unknown TERM). May set the screen's cursor to where the
// terminal's cursor stands.
std::unique_ptr<Terminal> OpenTerminal(Screen& screen);

// The console's tone ioctl where the terminal allows it, else the terminal bell once a tone.
std::unique_ptr<Speaker> OpenSpeaker(Terminal& terminal);

// True once SIGTERM or SIGHUP has arrived; the key wait then ends the program normally.
bool TerminationRequested();

}  // namespace tavex
