// Shared by the menu's tests: a console on a terminal double with a tone engine that records
// what it plays.
#pragma once

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/testing/fake_terminal.h"
#include "console/testing/test_text.h"
#include "console/tone.h"

namespace tavex::testing {

class RecordingSpeaker : public Speaker {
 public:
  void Sound(int frequency) override {
    std::lock_guard lock(mutex_);
    sounds_.push_back(frequency);
  }
  void Off() override {}
  std::vector<int> Sounds() {
    std::lock_guard lock(mutex_);
    return sounds_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> sounds_;
};

// Time that passes only when the engine sleeps.
class VirtualClock : public ToneClock {
 public:
  Duration Now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void SleepFor(Duration d) override {
    std::lock_guard lock(mutex_);
    now_ += d;
  }

 private:
  std::mutex mutex_;
  Duration now_{};
};

class MenuFixture : public ConsoleFixture {
 public:
  MenuFixture() : engine_(speaker, clock_) { TheConsole().tones = &engine_; }
  ~MenuFixture() {
    engine_.WaitUntilIdle();
    TheConsole().tones = nullptr;
  }
  RecordingSpeaker speaker;

 private:
  VirtualClock clock_;
  ToneEngine engine_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tavex::testing
