#include "console/files/side_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/base/fatal.h"
#include "console/files/file_names.h"

namespace tavex {

namespace {

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim),
                      Nanoseconds(st.st_ctim)};
}

std::unique_ptr<SideSource> SideSource::Open(const Text& name) {
  // A name that no longer resolves gives no source: the fault is the numbered file's to meet.
  std::string path;
  if (CatchFatalError([&] {
        CheckFileName(name);
        path = ResolveFileName(name);
      })) {
    return nullptr;
  }
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  const std::optional<FileIdentity> identity = IdentityOfDescriptor(fd);
  if (!identity) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SideSource>(new SideSource(fd, *identity));
}

SideSource::~SideSource() {
  ::close(fd_);
}

bool SideSource::Refused() {
  if (!stopped_.load()) return false;
  spoilt_.store(true);
  return true;
}

std::size_t SideSource::Read(std::uint8_t* into, std::size_t n) {
  const long got = ReadAt(at_, into, n);
  if (got <= 0) return 0;
  at_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

long SideSource::ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) {
  if (Refused()) return -1;
  for (;;) {
    const ssize_t got = ::pread(fd_, into, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) break;
  }
  faulted_.store(true);
  spoilt_.store(true);
  return -1;
}

std::uint64_t SideSource::SizeNow() {
  const std::optional<FileIdentity> now = IdentityNow();
  return now ? now->size : 0;
}

}  // namespace tavex
