#include "console/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace tavex {

int WriteAll(int fd, std::string_view bytes, WriteCall write_call) {
  if (!write_call) write_call = ::write;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write_call(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadAll(int fd, std::string& bytes, std::size_t most) {
  char block[64 * 1024];
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    got += static_cast<std::size_t>(n);
    if (got > most) return EFBIG;
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

int WriteNewFile(const std::string& path, std::string_view bytes) {
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = WriteAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) unlink(path.c_str());
  return err;
}

int ReplaceFileWith(const std::string& path, const std::string& temporary, std::string_view bytes) {
  int err = WriteNewFile(temporary, bytes);
  if (err == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(temporary.c_str());
  }
  if (err == 0) SyncDirectoryOf(path);
  return err;
}

// Copies `length` bytes of `from` from `offset` to the end of `to`: in the kernel where it
// can, through a buffer otherwise. 0 or the errno of the failure.
int CopyFileRange(int from, std::uint64_t offset, std::uint64_t length, int to) {
  auto in = static_cast<off_t>(offset);
  bool kernel = true;
  while (length > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 30));
    ssize_t n = -1;
    if (kernel) {
      n = copy_file_range(from, &in, to, nullptr, step, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EBADF)) {
        kernel = false;
        continue;
      }
    } else {
      static thread_local char block[1 << 16];
      n = pread(from, block, std::min(step, sizeof block), in);
      if (n > 0) {
        if (const int err = WriteAll(to, std::string_view(block, static_cast<std::size_t>(n)))) {
          return err;
        }
        in += n;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // the file ended before its size: it changed under us
    length -= static_cast<std::uint64_t>(n);
  }
  return 0;
}

int KeepAsBackup(const std::string& path, const std::string& backup) {
  // A backup is dropped only for another one.
  struct stat kept;
  if (stat(path.c_str(), &kept) != 0) return errno;
  if (unlink(backup.c_str()) != 0 && errno != ENOENT) return errno;
  if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP) return errno;
  const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return errno;
  struct stat st;
  int err = fstat(from, &st) == 0 ? 0 : errno;
  const int to =
      err != 0 ? -1 : open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (err == 0 && to < 0) err = errno;
  if (err == 0) {
    fchmod(to, st.st_mode & 07777);
    err = CopyFileRange(from, 0, static_cast<std::uint64_t>(st.st_size), to);
    if (err == 0 && fsync(to) != 0) err = errno;
  }
  if (to >= 0 && close(to) != 0 && err == 0) err = errno;
  close(from);
  if (err != 0 && to >= 0) unlink(backup.c_str());
  return err;
}

void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void SyncDirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  SyncDirectory(slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1));
}

}  // namespace tavex
