#include "commands/tavex/attempt.h"

#include "console/data_files.h"
#include "console/fatal.h"

namespace tavex {

int FailureCode(const std::function<void()>& attempt) {
  try {
    attempt();
  } catch (const ProgramEnd& end) {
    CloseAllFiles();  // what the ending would have done, so the next attempt starts afresh
    return end.code == 0 ? 51 : end.code;
  }
  return 0;
}

}  // namespace tavex
