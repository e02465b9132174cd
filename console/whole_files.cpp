#include "console/whole_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
