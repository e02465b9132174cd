// Shared by the menu's tests: a console on a terminal double with a tone engine that records
// what it plays.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "console/sound/tone.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/test_text.h"
#include "console/testing/tone_log.h"

namespace tavex::testing {

class MenuFixture : public ConsoleFixture {
 public:
  MenuFixture() : engine_(speaker, speaker) { TheConsole().tones = &engine_; }
  ~MenuFixture() {
    engine_.WaitUntilIdle();
    TheConsole().tones = nullptr;
  }
  ToneLog speaker;

 private:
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
