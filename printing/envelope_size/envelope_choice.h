// The envelope size the printer targets draw on, chosen with TAVEX_ENVELOPE.
#pragma once

#include "pcl/paper.h"

namespace tavex {

// The envelope TAVEX_ENVELOPE names (no10, dl, c5, c6, monarch, ...); No. 10 when unset.
// nullptr when it names no size.
const PaperSize* ChosenEnvelope();

}  // namespace tavex
