#include "entry/names_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "console/fatal.h"
#include "console/files/file_names.h"
#include "console/system_errors.h"
#include "console/tty/signals.h"
#include "entry/record_writer.h"

namespace tavex {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

std::function<void()>& BeforeRenameHook() {
  static std::function<void()> hook;
  return hook;
}

// Holds back the signals that would end the program in the middle of a save; they arrive
// once the save is over. SIGXFSZ is ignored so a file-size limit reads as a full disk.
struct HeldSignals {
  SignalGuard held{SignalGuard::Mode::kHold, {SIGTERM, SIGHUP, SIGINT}};
  SignalGuard file_size{SignalGuard::Mode::kIgnore, {SIGXFSZ}};
};

// 0, or the errno of the failed write.
int WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // some file systems refuse this; the rename is done either way
  close(fd);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Fills the file just created at path as fd and closes it, on disk when it returns; 0 or the
// errno of the failure, with the file removed again.
int FillNewFile(int fd, const std::string& path, const std::string& bytes) {
  int err = WriteAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) unlink(path.c_str());
  return err;
}

// Writes bytes to a fresh file with the given mode; 0 or the errno, as FillNewFile.
int WriteFreshFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // Whatever lies there (a file left by a killed save, a link to someone else's file) is
  // replaced, never written through.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  fchmod(fd, mode);
  return FillNewFile(fd, path, bytes);
}

}  // namespace

std::string ResolveName(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::vector<std::string> matches;
  while (const dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, name)) matches.emplace_back(e->d_name);
  }
  closedir(d);
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}

NamesFile LoadNames(const std::string& dir) {
  const std::string name = ResolveName(dir, kNamesFileName);
  const std::string path = dir + "/" + name;
  // Non-blocking, so that a FIFO without a writer cannot hang the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
    // A missing directory is not a missing file.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) FatalError(ErrorCode::kPathNotFound);
    NamesFile missing;
    missing.name = name;
    return missing;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    close(fd);
    FatalError(S_ISDIR(st.st_mode) ? ErrorCode::kPathFileAccessError : ErrorCode::kBadFileMode);
  }
  std::string bytes;
  char block[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      FatalError(CodeOfErrno(SystemWork::kRead, err));
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  NamesFile file = ParseNames(std::move(bytes));
  file.exists = true;
  file.name = name;
  return file;
}

bool NamesFileIsRegular(const std::string& dir) {
  struct stat st;
  if (stat((dir + "/" + ResolveName(dir, kNamesFileName)).c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);  // a directory has its own report
}

NamesLock::NamesLock(const std::string& dir, const std::function<void()>& busy) {
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) {
    // A file system without locks: go on unlocked rather than refuse to save.
    close(fd_);
    fd_ = -1;
    return;
  }
  if (busy) busy();
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) FatalError(ErrorCode::kPermissionDenied);
  }
}

NamesLock::~NamesLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
}

namespace {

// names.dat must be writable before anything is written beside it: a rename would otherwise
// replace a read-only file (root's writes ignore its mode, this check does not).
void CheckWritable(const std::string& path, struct stat& st) {
  if (stat(path.c_str(), &st) != 0) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
  if (S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    FatalError(ErrorCode::kPathFileAccessError);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) FatalError(CodeOfErrno(SystemWork::kWrite, errno));
  close(fd);
}

}  // namespace

void NamesStore::SavePaths(const std::string& name, std::string& target, std::string& fresh) const {
  target = Path(name);
  fresh = Path(kNewFileName);
  // A names.dat that is a symbolic link stays one: the file it leads to is replaced.
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(target.c_str(), nullptr)) {
      target = real;
      free(real);
      fresh = target.substr(0, target.find_last_of('/') + 1) + kNewFileName;
    }
  }
}

void NamesStore::RemoveStaleNewFile() {
  const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The lock of the saves: whoever holds it may be writing names.new right now.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::string target, fresh;
    SavePaths(ResolveName(dir_, kNamesFileName), target, fresh);
    unlink(fresh.c_str());
  }
  close(fd);
}

void NamesStore::WriteWhole(const NamesFile& old, const std::string& bytes) {
  HeldSignals held;
  if (!old.exists) {
    const std::string fresh = Path(kNewFileName);
    const mode_t mask = umask(0);
    umask(mask);
    if (const int err = WriteFreshFile(fresh, bytes, 0666 & ~mask))
      FatalError(CodeOfErrno(SystemWork::kWrite, err));
    if (BeforeRenameHook()) BeforeRenameHook()();
    if (rename(fresh.c_str(), Path(kNamesFileName).c_str()) != 0) {
      const int err = errno;
      unlink(fresh.c_str());
      FatalError(CodeOfErrno(SystemWork::kWrite, err));
    }
    SyncDirectory(dir_);
    return;
  }
  std::string target, fresh;
  SavePaths(old.name, target, fresh);
  struct stat st;
  CheckWritable(target, st);
  if (const int err = WriteFreshFile(fresh, bytes, st.st_mode & 07777)) {
    FatalError(CodeOfErrno(SystemWork::kWrite, err));
  }
  if (geteuid() == 0 && chown(fresh.c_str(), st.st_uid, st.st_gid) != 0) {
    // Ownership is kept where it can be; the content matters more.
  }
  auto fail = [&](int err) {
    unlink(fresh.c_str());
    FatalError(CodeOfErrno(SystemWork::kWrite, err));
  };
  // The previous version stays as names.bak: a second name for the old file where the file
  // system allows it, a copy otherwise.
  const std::string backup = Path(ResolveName(dir_, kBackupFileName));
  if (unlink(backup.c_str()) != 0 && errno != ENOENT) fail(errno);
  if (link(target.c_str(), backup.c_str()) != 0) {
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP) fail(errno);
    if (const int err = WriteFreshFile(backup, old.bytes, st.st_mode & 07777)) fail(err);
  }
  if (BeforeRenameHook()) BeforeRenameHook()();
  if (rename(fresh.c_str(), target.c_str()) != 0) fail(errno);
  // The rename lives in the folder of the file a link leads to; names.bak lives in ours.
  const auto slash = fresh.find_last_of('/');
  SyncDirectory(slash == std::string::npos ? std::string(".") : fresh.substr(0, slash + 1));
  SyncDirectory(dir_);
}

void NamesStore::AppendInPlace(const NamesFile& old, const std::string& bytes) {
  HeldSignals held;
  const std::string target = Path(old.name);
  struct stat st;
  CheckWritable(target, st);
  const int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) FatalError(CodeOfErrno(SystemWork::kWrite, errno));
  int err = WriteAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (err != 0) {
    // Whatever part of the record got in is taken out again.
    if (ftruncate(fd, static_cast<off_t>(old.bytes.size())) == 0) fsync(fd);
    close(fd);
    FatalError(CodeOfErrno(SystemWork::kWrite, err));
  }
  close(fd);
}

void NamesStore::Create(const std::string& bytes) {
  HeldSignals held;
  const std::string target = Path(kNamesFileName);
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) FatalError(CodeOfErrno(SystemWork::kWrite, errno));
  if (const int err = FillNewFile(fd, target, bytes))
    FatalError(CodeOfErrno(SystemWork::kWrite, err));
  SyncDirectory(dir_);
}

SaveResult NamesStore::Append(const NameRecord& record, bool create) {
  if (UnstorableField(record) >= 0) return SaveResult::kUnstorable;
  NamesLock lock(dir_, busy_);
  const NamesFile file = LoadNames(dir_);
  const std::string line = RecordLine(record);
  if (!file.exists) {
    if (!create) return SaveResult::kMissing;
    Create(line);
    return SaveResult::kSaved;
  }
  if (file.HasBareLineFeeds()) return SaveResult::kLineFeeds;
  const std::string added = (file.LastLineOpen() ? "\r\n" : "") + line;
  if (file.data_end < file.bytes.size()) {
    // The record goes before the end mark, where TAVFIND reads it.
    WriteWhole(file,
               file.bytes.substr(0, file.data_end) + added + file.bytes.substr(file.data_end));
  } else {
    AppendInPlace(file, added);
  }
  return SaveResult::kSaved;
}

SaveResult NamesStore::Replace(int line_number, const Text& old_text,
                               const std::optional<NameRecord>& record) {
  if (record && UnstorableField(*record) >= 0) return SaveResult::kUnstorable;
  NamesLock lock(dir_, busy_);
  const NamesFile file = LoadNames(dir_);
  // The file may have changed since it was read: find the line by its bytes.
  const NamesLine* line = nullptr;
  if (line_number >= 1 && line_number <= static_cast<int>(file.lines.size()) &&
      file.LineText(file.lines[line_number - 1]) == old_text) {
    line = &file.lines[line_number - 1];
  } else {
    for (const NamesLine& l : file.lines) {
      if (file.LineText(l) == old_text) {
        line = &l;
        break;
      }
    }
  }
  if (!line) return SaveResult::kGone;
  WriteWhole(file, file.bytes.substr(0, line->begin) + (record ? RecordLine(*record) : "") +
                       file.bytes.substr(line->end));
  return SaveResult::kSaved;
}

SaveResult NamesStore::ConvertLineFeeds() {
  NamesLock lock(dir_, busy_);
  const NamesFile file = LoadNames(dir_);
  if (!file.exists) return SaveResult::kMissing;
  if (!file.HasBareLineFeeds()) return SaveResult::kSaved;
  std::string bytes;
  bytes.reserve(file.bytes.size() + file.lines.size() + 16);
  for (std::size_t i = 0; i < file.data_end; ++i) {
    if (file.bytes[i] == kLf && (i == 0 || file.bytes[i - 1] != kCr)) bytes += kCr;
    bytes += file.bytes[i];
  }
  bytes += file.bytes.substr(file.data_end);
  WriteWhole(file, bytes);
  return SaveResult::kSaved;
}

void SetBeforeRenameHook(std::function<void()> hook) {
  BeforeRenameHook() = std::move(hook);
}

}  // namespace tavex
