// Placeholder until envelope printing lands.
#include "search/envelope.h"

#include "console/fatal.h"

namespace tavex {

void PrintEnvelope() {
  FatalError(73);
}

}  // namespace tavex
