#include "console/base/spread_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <system_error>
#include <utility>
#include <vector>

namespace tavex {
namespace {

// The caller's processors for a stretch of a test, put back after it.
class ScopedAffinity {
 public:
  explicit ScopedAffinity(const cpu_set_t& set) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    ok_ = sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~ScopedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_{};
  bool ok_ = false;
};

cpu_set_t Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  return set;
}

TEST(SpreadThread, JoinWaitsForTheWork) {
  std::atomic<int> done{0};
  std::vector<SpreadThread> threads;
  for (int k = 0; k < 4; ++k) threads.emplace_back([&done] { done.fetch_add(1); });
  for (SpreadThread& t : threads) {
    EXPECT_TRUE(t.joinable());
    t.join();
    EXPECT_FALSE(t.joinable());
  }
  EXPECT_EQ(done.load(), 4);
}

// The thread only starts elsewhere: once it runs, it may go to any of the caller's processors,
// never kept off the one it was started from.
TEST(SpreadThread, RunsWithTheCallersProcessors) {
  const cpu_set_t caller = Allowed();
  cpu_set_t inside;
  CPU_ZERO(&inside);
  SpreadThread([&inside] { sched_getaffinity(0, sizeof inside, &inside); }).join();
  EXPECT_TRUE(CPU_EQUAL(&inside, &caller));
}

TEST(SpreadThread, StartsWhereTheCallerMayRunOnlyOnOneProcessor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ScopedAffinity only(one);
  ASSERT_TRUE(only.ok());
  int cpu = -1;
  cpu_set_t inside;
  CPU_ZERO(&inside);
  SpreadThread([&] {
    cpu = sched_getcpu();
    sched_getaffinity(0, sizeof inside, &inside);
  }).join();
  EXPECT_TRUE(CPU_ISSET(cpu, &one));
  EXPECT_TRUE(CPU_EQUAL(&inside, &one));
}

TEST(SpreadThread, MovedThreadIsJoinedOnceWhereItWent) {
  std::atomic<bool> ran{false};
  SpreadThread first([&ran] { ran = true; });
  SpreadThread second = std::move(first);
  EXPECT_FALSE(first.joinable());  // NOLINT(bugprone-use-after-move): what a move leaves
  ASSERT_TRUE(second.joinable());
  SpreadThread third;
  third = std::move(second);
  third.join();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace tavex
