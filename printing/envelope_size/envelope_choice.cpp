#include "printing/envelope_size/envelope_choice.h"

#include <cstdlib>

namespace tavex {

const PaperSize* ChosenEnvelope() {
  const char* name = std::getenv("TAVEX_ENVELOPE");
  if (!name || !*name) return &DefaultEnvelope();
  return FindPaperSize(name);
}

}  // namespace tavex
