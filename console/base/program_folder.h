// The folder of the running program, where its companions (the other programs, the printer
// module) are found.
#pragma once

#include <string>

namespace tavex {

// From /proc/self/exe; "" when it cannot be read.
std::string ProgramFolder();

}  // namespace tavex
