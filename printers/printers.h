// The optional printer targets: each program registers them at start-up, before anything is
// printed, so TAVEX_LPT1 can name them.
#pragma once

namespace tavex {

// Registers every target this build has (preview: when the drawing is built, cups: when
// libcups is found). Only the first call registers; later ones do nothing.
void RegisterPrinterTargets();

}  // namespace tavex
