#include "console/base/signal_guard.h"

#include <pthread.h>

namespace tavex {

SignalGuard::SignalGuard(Mode mode, std::initializer_list<int> signals)
    : mode_(mode), signals_(signals) {
  if (mode_ == Mode::kHold) {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : signals_) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  old_actions_.resize(signals_.size());
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    sigaction(signals_[i], &ignore, &old_actions_[i]);
  }
}

SignalGuard::~SignalGuard() {
  if (mode_ == Mode::kHold) {
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    return;
  }
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    sigaction(signals_[i], &old_actions_[i], nullptr);
  }
}

}  // namespace tavex
