// A speaker and clock in one for tests that only care which tones were asked for: the
// frequencies are recorded and time passes at once.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "console/sound/tone.h"

namespace tavex::testing {

class ToneLog : public Speaker, public ToneClock {
 public:
  void Sound(int frequency) override {
    std::lock_guard lock(mutex_);
    sounded_.push_back(frequency);
  }
  void Off() override {}
  Duration Now() override { return Duration(now_.load()); }
  void SleepFor(Duration d) override { now_ += d.count(); }
  std::vector<int> Sounded() {
    std::lock_guard lock(mutex_);
    return sounded_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> sounded_;
  std::atomic<Duration::rep> now_{0};
};

}  // namespace tavex::testing
