// Placeholder until the terminal back end lands.
#include "console/tty_terminal.h"

namespace tavex {

std::unique_ptr<Terminal> OpenTerminal(Screen&) { return nullptr; }
std::unique_ptr<Speaker> OpenSpeaker(Terminal&) { return nullptr; }
bool TerminationRequested() { return false; }

}  // namespace tavex
