// Runs one of the console's operations to learn whether it would fail, and with which code.
#pragma once

#include <functional>

namespace tavex {

// The console's readers and openers end a program on their first failure. For tavex that
// failure is the answer to report, so it is taken here as its error code; 0 when none.
int FailureCode(const std::function<void()>& attempt);

}  // namespace tavex
