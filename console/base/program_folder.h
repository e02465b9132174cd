// The folder of the running program, where its companions (the other programs, the modules)
// are found.
#pragma once

#include <string>

namespace tavex {

// From /proc/self/exe; "" when it cannot be read.
std::string ProgramFolder();

// Where a module the programs load on demand (printers.so, unicode.so) lies, from the
// program's folder, as the build tree and the package lay them out; "" when the folder is not
// known.
std::string ModulePath(const std::string& file);

}  // namespace tavex
