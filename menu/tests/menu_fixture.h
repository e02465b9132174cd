// Shared by the menu's tests: a console on a terminal double with a tone engine that records
// what it plays, and code page 437 bytes written as the glyphs they show.
#pragma once

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/testing/fake_terminal.h"
#include "console/tone.h"

namespace tavex::testing {

// The bytes of a UTF-8 text of glyphs, each turned into its code page 437 byte.
inline std::string Cp437(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x3F >> (len - 1));
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += static_cast<char>(UnicodeToCp437(c).value_or('?'));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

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
