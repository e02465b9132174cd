// SpreadThread, a thread for work beside the caller's (a count ahead, a region of a scan) that
// begins on a processor other than the caller's. In the base layer, so that the file readers
// below the terminal can use it.
#pragma once

#include <functional>
#include <memory>

namespace tavex {

// As std::thread, but started on another of the processors the caller may run on, and then
// free to run on any of them again. Some schedulers (those that pack a virtual machine's
// work onto few processors) queue a new thread behind its parent, where it waits until the
// parent sleeps or its time slice ends: milliseconds for a parent that keeps working.
class SpreadThread {
 public:
  SpreadThread() noexcept;
  // `work` must not throw. Raises std::system_error when no thread can be started.
  explicit SpreadThread(std::function<void()> work);
  ~SpreadThread();  // waits for the work
  SpreadThread(SpreadThread&& other) noexcept;
  SpreadThread& operator=(SpreadThread&& other) noexcept;
  SpreadThread(const SpreadThread&) = delete;
  SpreadThread& operator=(const SpreadThread&) = delete;

  bool joinable() const { return state_ != nullptr; }
  void join();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavex
