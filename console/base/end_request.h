// Requests to end the program that come from outside (SIGTERM, SIGHUP, SIGINT), noticed
// wherever the program is busy, not only while it waits for a key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavex {

// Called from signal handlers: async-signal-safe.
void RequestEnd();        // SIGTERM, SIGHUP: end as EndProgram does
void RequestInterrupt();  // SIGINT: Ctrl+Break

bool EndRequested();
// Ends the program as EndProgram does when an end has been requested.
void EndIfRequested();

// Reads from a source that may keep the program waiting (a FIFO, a device, a socket): while
// nothing arrives, an end request ends the program and an interrupt ends it with the break
// report. Returns what read() returns, never EINTR.
long ReadWaiting(int fd, std::uint8_t* into, std::size_t n);

// For a module loaded into a program, which holds a copy of this file of its own: its
// EndRequested asks the program's instead.
void FollowEndRequests(bool (*requested)());

// For tests: forgets the requests.
void ForgetEndRequests();

}  // namespace tavex
