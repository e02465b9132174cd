// A regular data file read beside the numbered files, by work on a thread of its own that gives
// up rather than ends the program, and what tells one state of a file from another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "console/base/text.h"
#include "console/files/data_reader.h"

namespace tavex {

// A file's place and its state: a file replaced, grown, cut or written to no longer matches.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the inode's change time: a write that restores the mtime
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Of an open file descriptor; none when it is no regular file or cannot be asked.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// Its reads never raise and never wait: a fault or Stop makes them give the end of the data
// (and -1 at an offset), and `spoilt` says so, so that whatever was read since is not trusted.
class SideSource : public ByteSource {
 public:
  // None when the file cannot be opened or is no regular file.
  static std::unique_ptr<SideSource> Open(const Text& name);
  ~SideSource() override;
  SideSource(const SideSource&) = delete;
  SideSource& operator=(const SideSource&) = delete;

  std::size_t Read(std::uint8_t* into, std::size_t n) override;
  bool CanSeek() const override { return true; }
  void Seek(std::uint64_t offset) override { at_ = offset; }
  bool ReadsAt() const override { return true; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override;
  std::uint64_t SizeNow() override;

  // From any thread: the reads end from now on, until Resume.
  void Stop() { stopped_.store(true); }
  void Resume() {
    stopped_.store(false);
    spoilt_.store(faulted_.load());
  }
  bool spoilt() const { return spoilt_.load(); }
  bool faulted() const { return faulted_.load(); }
  // The file as it stands now, to compare with the identity it was opened with.
  std::optional<FileIdentity> IdentityNow() const { return IdentityOfDescriptor(fd_); }
  const FileIdentity& identity() const { return identity_; }

 private:
  SideSource(int fd, const FileIdentity& identity) : fd_(fd), identity_(identity) {}
  bool Refused();

  int fd_;
  FileIdentity identity_;
  std::uint64_t at_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> faulted_{false};
  std::atomic<bool> spoilt_{false};
};

}  // namespace tavex
