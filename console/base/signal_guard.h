// SignalGuard, the one way code holds signals back or ignores them for a stretch of work (a
// save, a child's run). In the base layer, so that work below the terminal can use it.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <vector>

namespace tavex {

// Sets signals aside while it lives and puts back what was there before: held signals are
// blocked and arrive when the guard ends; ignored ones are dropped meanwhile.
class SignalGuard {
 public:
  enum class Mode { kHold, kIgnore };
  SignalGuard(Mode mode, std::initializer_list<int> signals);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  Mode mode_;
  std::vector<int> signals_;
  sigset_t old_mask_{};
  std::vector<struct sigaction> old_actions_;
};

}  // namespace tavex
