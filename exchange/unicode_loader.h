// The Unicode module (module/unicode_module.h) found beside the program and loaded on the
// first call, by whichever thread makes it.
#pragma once

#include <string>

#include "exchange/module/unicode_module.h"

namespace tavex {

// nullptr when the module cannot be loaded: text that needs it then stays as it came.
const UnicodeModule* LoadedUnicodeModule();

// Where the program looks for it: the library folder beside its own, as installed and in the
// build tree alike.
std::string UnicodeModulePath();

}  // namespace tavex
