#include "console/whole_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

int OpenRegularFile(const std::string& path, int* fd, struct stat* st) {
  struct stat own;
  if (st == nullptr) st = &own;
  *fd = -1;
  const int opened = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (opened < 0) return errno;
  if (fstat(opened, st) != 0) {
    const int err = errno;
    close(opened);
    return err;
  }
  if (!S_ISREG(st->st_mode)) {
    close(opened);
    return kNotRegularFile;
  }
  const int flags = fcntl(opened, F_GETFL);
  if (flags >= 0) fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
  *fd = opened;
  return 0;
}

std::string ReadFaultWords(int err, const struct stat& st) {
  if (err != kNotRegularFile) return std::strerror(err);
  const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                     : S_ISDIR(st.st_mode)  ? "a folder"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "something other than a file";
  return std::string(kind) + ", not a regular file";
}

int ReadRegularFile(const std::string& path, std::string& bytes, std::size_t most,
                    struct stat* st) {
  // What a file may grow by while it is read, or hold beyond a size it does not tell.
  constexpr std::size_t kSlack = 64 * 1024;
  struct stat own;
  if (st == nullptr) st = &own;
  int fd = -1;
  if (const int err = OpenRegularFile(path, &fd, st)) return err;
  const auto size = static_cast<std::size_t>(st->st_size);
  const int err = ReadAll(fd, bytes, size < most - std::min(most, kSlack) ? size + kSlack : most);
  close(fd);
  return err;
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
  return err;
}

}  // namespace tavex
