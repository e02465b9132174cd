// Every signal the console handles, in one place: the terminal's own (break, window size,
// continue, termination, crashes); the guards that set signals aside for a stretch of work
// live in the base layer (console/base/signal_guard.h), for code below the terminal.
// A handler does nothing but set a flag and write one byte to a pipe the key wait polls; a
// crash puts the terminal back from bytes prepared beforehand.
#pragma once

#include <termios.h>

#include <signal.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/signal_guard.h"

namespace tavex {

// What a handler tells the key wait, one byte each through the pipe.
enum class SignalEvent : char {
  kBreak = 'I',        // SIGINT
  kResize = 'W',       // SIGWINCH
  kContinue = 'C',     // SIGCONT
  kTermination = 'T',  // SIGTERM, SIGHUP
};

// Installs the handlers for the terminal on descriptor fd, whose modes before the program
// are `saved` (what a crash puts back). False when the pipe cannot be made; nothing is
// installed then.
bool InstallTerminalSignals(int fd, const termios& saved);
// Puts back the handlers that were there before InstallTerminalSignals.
void RemoveTerminalSignals();

// The pipe's reading end, for poll; -1 before InstallTerminalSignals.
int SignalEventDescriptor();
// The events that have arrived since the last call, in order.
std::vector<SignalEvent> TakeSignalEvents();

// True once SIGTERM or SIGHUP has arrived (or the terminal hung up); the same request as
// EndRequested, which the layers below the terminal look at.
bool TerminationSignalled();
void SignalTermination();  // the terminal has gone: no one is left to answer
// True once after each window size change (SIGWINCH).
bool TakeResize();
bool ResizePending();

// True once after each continue (SIGCONT, or a stop that the system did not carry out): the
// terminal was given back and is to be taken again.
bool TakeContinue();

// Around every write to the terminal: a stop (SIGTSTP) that arrives meanwhile waits for the
// write's end, so that the bytes giving the terminal back never land inside an escape sequence.
void BeginTerminalWrite();
void EndTerminalWrite();

// What a crash sends the terminal before its modes are put back, and a stop before it stops:
// prepared after every change of what it shows, because a handler may not build anything. Longer
// bytes are cut.
void ArmEmergencyPutBack(std::string_view bytes);
void DisarmEmergencyPutBack();

}  // namespace tavex
