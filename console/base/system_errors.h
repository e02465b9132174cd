// The one place where the operating system's errno values become the programs' error codes.
// The same errno means different things to different work (ENOENT on an open is a missing
// file, on a write a folder that went away), so the work is named with it.
#pragma once

#include "console/base/fatal.h"

namespace tavex {

enum class SystemWork {
  kOpen,   // opening a file or a folder, or looking at one
  kRead,   // reading a file that is open
  kWrite,  // creating, writing, renaming a data file
  kPrint,  // sending bytes to the printer
  kStart,  // starting a program
};

ErrorCode CodeOfErrno(SystemWork work, int err);

}  // namespace tavex
