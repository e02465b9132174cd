#include "console/base/whole_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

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

namespace {

constexpr std::string_view kTemporaryMark = ".tavex-";
constexpr std::size_t kTemporaryTail = 6;  // mkstemp's XXXXXX
constexpr std::string_view kTailLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Folder and entry of a path ("." for a bare name).
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Temporaries that a killed writer of `name` left in `folder`: its pattern, a regular file of
// this user, and no writer holding its lock (a writer holds it from before the name exists).
void RemoveLeftTemporaries(const std::string& folder, const std::string& name) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  const int dir_fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    if (!IsTemporaryNameOf(e->d_name, name)) continue;
    const int fd = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dir_fd, e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

// A name for the unnamed file just before its rename, by mkstemp's pattern.
int LinkUnnamed(int fd, std::string& temporary, const std::string& prefix) {
  const std::string from = "/proc/self/fd/" + std::to_string(fd);
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[kTemporaryTail];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return EIO;
    temporary = prefix;
    for (const unsigned char r : random) temporary += kTailLetters[r % kTailLetters.size()];
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    if (errno != EEXIST) {
      temporary.clear();
      return errno;
    }
  }
  temporary.clear();
  return EEXIST;
}

}  // namespace

bool IsTemporaryNameOf(std::string_view entry, std::string_view name) {
  const std::size_t head = 1 + name.size() + kTemporaryMark.size();
  if (entry.size() != head + kTemporaryTail || entry[0] != '.' ||
      entry.substr(1, name.size()) != name ||
      entry.substr(1 + name.size(), kTemporaryMark.size()) != kTemporaryMark) {
    return false;
  }
  return entry.substr(head).find_first_not_of(kTailLetters) == std::string_view::npos;
}

int OpenScratchFile(const std::string& folder, int* fd) {
  *fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (*fd >= 0) return 0;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  std::string temporary =
      folder + "/.scratch" + std::string(kTemporaryMark) + std::string(kTemporaryTail, 'X');
  *fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (*fd < 0) return errno;
  unlink(temporary.c_str());
  return 0;
}

int PutFileInPlace(const std::string& path, std::string_view bytes, WriteCall write_call) {
  return PutFileInPlaceFrom(path, [&](int fd) { return WriteAll(fd, bytes, write_call); });
}

int PutFileInPlaceFrom(const std::string& path, const std::function<int(int fd)>& fill) {
  const auto [folder, name] = SplitPath(path);
  RemoveLeftTemporaries(folder, name);
  const std::string prefix = folder + "/." + name + std::string(kTemporaryMark);
  struct stat old;
  const bool kept = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  mode_t mode = 0;
  if (kept) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  std::string temporary;
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    temporary = prefix + std::string(kTemporaryTail, 'X');
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
  }
  // Ours from its first moment: a later writer's clean-up leaves a locked file alone.
  flock(fd, LOCK_EX | LOCK_NB);
  int err = fchmod(fd, mode) == 0 ? 0 : errno;
  if (err == 0 && kept && geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Ownership is kept where it can be; the content matters more.
  }
  if (err == 0) {
    try {
      err = fill(fd);
    } catch (...) {
      if (!temporary.empty()) unlink(temporary.c_str());
      close(fd);
      throw;
    }
  }
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (err == 0 && unnamed) err = LinkUnnamed(fd, temporary, prefix);
  if (err == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0 && !temporary.empty()) unlink(temporary.c_str());
  close(fd);  // and with it the lock, once the name is gone
  if (err == 0) SyncDirectoryOf(path);
  return err;
}

}  // namespace tavex
