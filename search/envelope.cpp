#include "search/envelope.h"

#include "search/state.h"

namespace tavex {

void PrintEnvelope() {
  PrintEnvelope(CurrentRecord);
}

}  // namespace tavex
