// The optional printer targets and the envelope drawing, loaded when first used: each program
// registers the targets at start-up, before anything is printed, so TAVEX_LPT1 can name them,
// and the module that holds them is loaded when one is opened.
#pragma once

#include <string>
#include <string_view>

#include "printing/module/printer_module.h"

namespace tavex {

// Registers every target this build has (preview: when the drawing is built, cups: when
// libcups is found). Only the first call registers; later ones do nothing. A target opened
// while its module cannot be loaded is "Device unavailable".
void RegisterPrinterTargets();

// The printer module, loaded on the first call; nullptr when this build has none or it cannot
// be loaded.
const PrinterModule* LoadedPrinterModule();

// Where the module is looked for: a fixed place beside the program (the same in the build
// tree and an install), never one the environment or the current folder could choose.
std::string PrinterModulePath();

// Why the module cannot be loaded, or "" when it can or this build has none.
std::string PrinterModuleProblem();

// What this build was made without, in a sentence for --help and --check ("This build lacks
// ..."), or "" for a whole build.
std::string MissingFromThisBuild();

// Why TARGET's kind (cups:, preview:) is not in this build, or "" when it is or TARGET is of
// another kind.
std::string TargetMissingFromThisBuild(std::string_view target);

}  // namespace tavex
