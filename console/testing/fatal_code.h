// The code of the fatal error a call ends the program with, for tests of the error paths.
#pragma once

#include "console/base/fatal.h"

namespace tavex::testing {

// The code when the call raises FatalError, 0 when it returns, -1 when it ends the program
// another way (normally, or with the break report).
template <typename Call>
int FatalCodeOf(Call&& call) {
  try {
    call();
  } catch (const ProgramEnd& end) {
    return end.kind == ProgramEnd::Kind::kFatal ? end.code : -1;
  }
  return 0;
}

}  // namespace tavex::testing
