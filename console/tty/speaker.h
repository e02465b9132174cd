// The speaker for tones: the console's tone ioctl where the terminal allows it, else the
// terminal's bell once a tone.
#pragma once

#include <memory>

#include "console/core/console.h"
#include "console/sound/tone.h"

namespace tavex {

std::unique_ptr<Speaker> OpenSpeaker(Terminal& terminal);

}  // namespace tavex
