#include "console/base/spread_thread.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

namespace tavex {

struct SpreadThread::State {
  std::function<void()> work;
  cpu_set_t allowed{};  // the caller's, given back to the thread once it runs
  bool narrowed = false;
  pthread_t thread{};
};

namespace {

void* RunSpread(void* arg) {
  auto* state = static_cast<SpreadThread::State*>(arg);
  if (state->narrowed) (void)::sched_setaffinity(0, sizeof state->allowed, &state->allowed);
  try {
    state->work();
  } catch (...) {
    std::terminate();  // as std::thread does
  }
  return nullptr;
}

}  // namespace

SpreadThread::SpreadThread(std::function<void()> work) : state_(std::make_unique<State>()) {
  state_->work = std::move(work);
  pthread_attr_t attr;
  if (const int err = ::pthread_attr_init(&attr); err != 0) {
    throw std::system_error(err, std::generic_category(), "pthread_attr_init");
  }
  // With one processor, or one that cannot be told, the thread starts where the scheduler says.
  const int here = ::sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE &&
      ::sched_getaffinity(0, sizeof state_->allowed, &state_->allowed) == 0) {
    cpu_set_t elsewhere = state_->allowed;
    CPU_CLR(here, &elsewhere);
    state_->narrowed = CPU_COUNT(&elsewhere) > 0 &&
                       ::pthread_attr_setaffinity_np(&attr, sizeof elsewhere, &elsewhere) == 0;
  }
  int err = ::pthread_create(&state_->thread, &attr, RunSpread, state_.get());
  if (err != 0 && state_->narrowed) {
    // The processors left may be refused (a cpuset changed meanwhile): start it anywhere.
    ::pthread_attr_destroy(&attr);
    ::pthread_attr_init(&attr);
    state_->narrowed = false;
    err = ::pthread_create(&state_->thread, &attr, RunSpread, state_.get());
  }
  ::pthread_attr_destroy(&attr);
  if (err != 0) {
    state_.reset();
    throw std::system_error(err, std::generic_category(), "pthread_create");
  }
}

SpreadThread::SpreadThread() noexcept = default;

SpreadThread::~SpreadThread() {
  join();
}

SpreadThread::SpreadThread(SpreadThread&& other) noexcept = default;

SpreadThread& SpreadThread::operator=(SpreadThread&& other) noexcept {
  if (this != &other) {
    join();
    state_ = std::move(other.state_);
  }
  return *this;
}

void SpreadThread::join() {
  if (state_ == nullptr) return;
  ::pthread_join(state_->thread, nullptr);
  state_.reset();
}

}  // namespace tavex
