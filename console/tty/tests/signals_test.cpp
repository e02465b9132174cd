#include "console/tty/signals.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>

namespace tavex {
namespace {

std::atomic<int> g_arrived{0};
void CountArrival(int) {
  ++g_arrived;
}

// Counts SIGUSR1 and SIGUSR2 while it lives, and puts the old handlers back after.
class CountedSignals {
 public:
  CountedSignals() {
    struct sigaction count {};
    count.sa_handler = CountArrival;
    sigemptyset(&count.sa_mask);
    sigaction(SIGUSR1, &count, &old_[0]);
    sigaction(SIGUSR2, &count, &old_[1]);
    g_arrived = 0;
  }
  ~CountedSignals() {
    sigaction(SIGUSR1, &old_[0], nullptr);
    sigaction(SIGUSR2, &old_[1], nullptr);
  }

 private:
  struct sigaction old_[2]{};
};

TEST(SignalGuard, HeldSignalsArriveWhenTheGuardEnds) {
  CountedSignals counted;
  {
    SignalGuard held(SignalGuard::Mode::kHold, {SIGUSR1, SIGUSR2});
    raise(SIGUSR1);
    raise(SIGUSR2);
    EXPECT_EQ(g_arrived, 0);
  }
  EXPECT_EQ(g_arrived, 2);
  raise(SIGUSR1);  // and the mask is as it was
  EXPECT_EQ(g_arrived, 3);
}

TEST(SignalGuard, IgnoredSignalsAreDroppedAndTheHandlerComesBack) {
  CountedSignals counted;
  {
    SignalGuard ignored(SignalGuard::Mode::kIgnore, {SIGUSR1});
    raise(SIGUSR1);
    raise(SIGUSR2);  // not in the guard
    EXPECT_EQ(g_arrived, 1);
  }
  raise(SIGUSR1);
  EXPECT_EQ(g_arrived, 2);
}

}  // namespace
}  // namespace tavex
