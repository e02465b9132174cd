// Shared by the menu's tests: a console on a terminal double with a tone engine that records
// what it plays.
#pragma once

#include "console/sound/tone.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/scoped_env.h"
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

}  // namespace tavex::testing
