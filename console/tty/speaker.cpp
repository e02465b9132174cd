#include "console/tty/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include "console/tty/tty_terminal.h"

namespace tavex {

namespace {

class ConsoleSpeaker : public Speaker {
 public:
  explicit ConsoleSpeaker(int fd) : fd_(fd) {}
  ~ConsoleSpeaker() override { Off(); }
  void Sound(int frequency) override {
    ::ioctl(fd_, KIOCSOUND, frequency > 0 ? 1193180 / frequency : 0);
  }
  void Off() override { ::ioctl(fd_, KIOCSOUND, 0); }

 private:
  int fd_;
};

class BellSpeaker : public Speaker {
 public:
  explicit BellSpeaker(Terminal& terminal) : terminal_(terminal) {}
  void Sound(int frequency) override {
    if (frequency > 0) terminal_.Bell();
  }
  void Off() override {}

 private:
  Terminal& terminal_;
};

}  // namespace

std::unique_ptr<Speaker> OpenSpeaker(Terminal& terminal) {
  // The tone ioctl answers only on a virtual console that lets us use it.
  if (const int fd = TtyDescriptor(terminal); fd >= 0 && ::ioctl(fd, KIOCSOUND, 0) == 0) {
    return std::make_unique<ConsoleSpeaker>(fd);
  }
  return std::make_unique<BellSpeaker>(terminal);
}

}  // namespace tavex
