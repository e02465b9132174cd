#include "console/base/system_errors.h"

#include <cerrno>

namespace tavex {

namespace {

ErrorCode OpenCode(int err) {
  switch (err) {
    case ENOENT:
      return ErrorCode::kFileNotFound;
    case ENOTDIR:
      return ErrorCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ErrorCode::kPathFileAccessError;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
      return ErrorCode::kPermissionDenied;
    case EIO:
      return ErrorCode::kDeviceIoError;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return ErrorCode::kDiskNotReady;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
      return ErrorCode::kDiskMediaError;
#endif
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    default:
      return ErrorCode::kFileNotFound;
  }
}

// A file that is already open cannot be missing; what would read so is a device fault.
ErrorCode ReadCode(int err) {
  const ErrorCode code = OpenCode(err);
  return code == ErrorCode::kFileNotFound || code == ErrorCode::kPathNotFound
             ? ErrorCode::kDeviceIoError
             : code;
}

ErrorCode WriteCode(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::kDiskFull;
    case EROFS:
      return ErrorCode::kPathFileAccessError;
    case ENOENT:
      return ErrorCode::kPathNotFound;  // a folder of the path went away
    default: {
      const ErrorCode code = OpenCode(err);
      return code == ErrorCode::kFileNotFound ? ErrorCode::kDeviceIoError : code;
    }
  }
}

ErrorCode PrintCode(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
      return ErrorCode::kDeviceFault;
    case EIO:
      return ErrorCode::kDeviceIoError;
    case EACCES:
    case EPERM:
      return ErrorCode::kPermissionDenied;
    case ETIMEDOUT:
      return ErrorCode::kDeviceTimeout;
    case ENXIO:
    case ENODEV:
    case EBADF:
    case EINVAL:
      return ErrorCode::kDeviceUnavailable;
    default:
      return ErrorCode::kDeviceIoError;
  }
}

ErrorCode StartCode(int err) {
  return err == ENOMEM || err == EAGAIN ? ErrorCode::kOutOfMemory : ErrorCode::kIllegalFunctionCall;
}

}  // namespace

ErrorCode CodeOfErrno(SystemWork work, int err) {
  switch (work) {
    case SystemWork::kOpen:
      return OpenCode(err);
    case SystemWork::kRead:
      return ReadCode(err);
    case SystemWork::kWrite:
      return WriteCode(err);
    case SystemWork::kPrint:
      return PrintCode(err);
    case SystemWork::kStart:
      return StartCode(err);
  }
  return ErrorCode::kInternalError;
}

}  // namespace tavex
