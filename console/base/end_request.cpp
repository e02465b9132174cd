#include "console/base/end_request.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "console/base/fatal.h"

namespace tavex {

namespace {

// How often a wait for a silent source looks at the requests.
constexpr int kWaitSliceMs = 50;

std::atomic<bool> g_end{false};
std::atomic<unsigned> g_interrupts{0};
bool (*g_followed)() = nullptr;

}  // namespace

void RequestEnd() {
  g_end.store(true, std::memory_order_relaxed);
}

void RequestInterrupt() {
  g_interrupts.fetch_add(1, std::memory_order_relaxed);
}

bool EndRequested() {
  if (g_followed) return g_followed();
  return g_end.load(std::memory_order_relaxed);
}

void EndIfRequested() {
  if (EndRequested()) throw ProgramEnd{ProgramEnd::Kind::kNormal, 0, {}};
}

long ReadWaiting(int fd, std::uint8_t* into, std::size_t n) {
  const unsigned interrupts = g_interrupts.load(std::memory_order_relaxed);
  for (;;) {
    EndIfRequested();
    // An interrupt while a read waits is the only way out of a source that never answers.
    if (g_interrupts.load(std::memory_order_relaxed) != interrupts) BreakProgram();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kWaitSliceMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = ::read(fd, into, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return -1;
  }
}

void FollowEndRequests(bool (*requested)()) {
  g_followed = requested;
}

void ForgetEndRequests() {
  g_end = false;
}

}  // namespace tavex
