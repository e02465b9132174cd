#include "programs/tavex/attempt.h"

#include "console/base/fatal.h"
#include "console/files/data_files.h"

namespace tavex {

int FailureCode(const std::function<void()>& attempt) {
  const auto fault = CatchFatalError(attempt);
  if (!fault) return 0;
  CloseAllFiles();  // what the ending would have done, so the next attempt starts afresh
  return fault->code;
}

}  // namespace tavex
