// TAVFIND's envelope: the one of CurrentRecord.
#pragma once

#include "names/envelope.h"

namespace tavex {

void PrintEnvelope();

}  // namespace tavex
