// A child process for the tests of two processes at work at once: it runs a body that stops
// at its hold until the test lets it go on (or kills it there), so that the test knows where
// the other process stands.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tavex::testing {

class HeldChild {
 public:
  using Hold = std::function<void()>;

  // Forks; the child runs body(hold), then ends with status 0.
  explicit HeldChild(const std::function<void(const Hold& hold)>& body) {
    if (pipe(held_) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    body([this] {
      [[maybe_unused]] auto n = write(held_[1], "h", 1);
      char c;
      n = read(release_[0], &c, 1);
    });
    _exit(0);
  }
  ~HeldChild() {
    if (pid_ > 0 && !waited_) {
      Release();
      Wait();
    }
    for (const int fd : {held_[0], held_[1], release_[0], release_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;

  // True once the child is at its hold; false if it ended before it.
  bool WaitUntilHeld() {
    char c = 0;
    return pid_ > 0 && read(held_[0], &c, 1) == 1;
  }
  void Release() { [[maybe_unused]] auto n = write(release_[1], "r", 1); }
  void Kill(int signal) { kill(pid_, signal); }
  // The child's end, as waitpid gives it.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  int held_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool waited_ = false;
};

}  // namespace tavex::testing
