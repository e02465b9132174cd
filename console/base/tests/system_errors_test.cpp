#include "console/base/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace tavex {
namespace {

struct ErrnoCase {
  SystemWork work;
  int err;
  int code;
};

const char* WorkName(SystemWork work) {
  switch (work) {
    case SystemWork::kOpen:
      return "open";
    case SystemWork::kRead:
      return "read";
    case SystemWork::kWrite:
      return "write";
    case SystemWork::kPrint:
      return "print";
    case SystemWork::kStart:
      return "start";
  }
  return "?";
}

void PrintTo(const ErrnoCase& c, std::ostream* out) {
  *out << WorkName(c.work) << " " << strerrorname_np(c.err);
}

class ErrnoTable : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoTable, GivesTheCodeForTheWork) {
  EXPECT_EQ(CodeNumber(CodeOfErrno(GetParam().work, GetParam().err)), GetParam().code);
}

using W = SystemWork;
INSTANTIATE_TEST_SUITE_P(
    Errno, ErrnoTable,
    ::testing::Values(
        // A file that is missing where it is opened, and a fault where it is read.
        ErrnoCase{W::kOpen, ENOENT, 53}, ErrnoCase{W::kOpen, ENOTDIR, 76},
        ErrnoCase{W::kOpen, EACCES, 75}, ErrnoCase{W::kRead, ENOENT, 57},
        ErrnoCase{W::kRead, EIO, 57},
        // Writing names.dat.
        ErrnoCase{W::kWrite, ENOSPC, 61}, ErrnoCase{W::kWrite, EDQUOT, 61},
        ErrnoCase{W::kWrite, EFBIG, 61}, ErrnoCase{W::kWrite, EROFS, 75},
        ErrnoCase{W::kWrite, EACCES, 75}, ErrnoCase{W::kWrite, EPERM, 75},
        ErrnoCase{W::kWrite, EISDIR, 75}, ErrnoCase{W::kWrite, ENOENT, 76},
        ErrnoCase{W::kWrite, ENOTDIR, 76}, ErrnoCase{W::kWrite, EAGAIN, 70},
        ErrnoCase{W::kWrite, EIO, 57}, ErrnoCase{W::kWrite, EINVAL, 57},
        // Sending to the printer.
        ErrnoCase{W::kPrint, EPIPE, 25}, ErrnoCase{W::kPrint, ECONNRESET, 25},
        ErrnoCase{W::kPrint, EIO, 57}, ErrnoCase{W::kPrint, EACCES, 70},
        ErrnoCase{W::kPrint, ENXIO, 68}, ErrnoCase{W::kPrint, ENODEV, 68},
        ErrnoCase{W::kPrint, ENOSPC, 57},
        // Starting a program: out of memory only for lack of memory or processes.
        ErrnoCase{W::kStart, ENOMEM, 7}, ErrnoCase{W::kStart, EAGAIN, 7},
        ErrnoCase{W::kStart, ENOENT, 5}, ErrnoCase{W::kStart, EACCES, 5},
        ErrnoCase{W::kStart, ENOEXEC, 5}, ErrnoCase{W::kStart, ENOTDIR, 5},
        ErrnoCase{W::kStart, ELOOP, 5}, ErrnoCase{W::kStart, E2BIG, 5},
        ErrnoCase{W::kStart, EISDIR, 5}),
    [](const auto& info) {
      return std::string(WorkName(info.param.work)) + "_" + strerrorname_np(info.param.err);
    });

}  // namespace
}  // namespace tavex
