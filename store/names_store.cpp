#include "store/names_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <utility>

#include "console/base/fatal.h"
#include "console/base/signal_guard.h"
#include "console/base/system_errors.h"
#include "console/base/whole_files.h"
#include "console/files/file_names.h"
#include "console/files/reading_rule.h"
#include "store/record_writer.h"

namespace tavex {

namespace {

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

using Fill = std::function<int(int fd)>;

// Fills the file just created at path as fd and closes it, on disk when it returns; 0 or the
// errno of the failure, with the file removed again.
int FillNewFile(int fd, const std::string& path, const Fill& fill) {
  int err = fill(fd);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) unlink(path.c_str());
  return err;
}

// Writes a fresh file with the given mode; 0 or the errno, as FillNewFile. *made is the file
// that was written, to tell it from one put at the same name by another.
int WriteFreshFile(const std::string& path, const Fill& fill, mode_t mode,
                   struct stat* made = nullptr) {
  // Whatever lies there (a file left by a killed save, a link to someone else's file) is
  // replaced, never written through.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  fchmod(fd, mode);
  if (made && fstat(fd, made) != 0) {
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    return err;
  }
  return FillNewFile(fd, path, fill);
}

// Whether `path` is still the file `made` (no one without the lock took its name meanwhile).
bool StillOurs(const std::string& path, const struct stat& made) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino;
}

Fill BytesFill(const std::string& bytes) {
  return [&bytes](int fd) { return WriteAll(fd, bytes); };
}

// names.dat opened for reading: a regular file, or none.
class OpenNames {
 public:
  explicit OpenNames(const NamesPlace& place) : name_(place.name) {
    // Non-blocking, so that a FIFO without a writer cannot hang the open.
    fd_ = open(place.Path(name_).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      if (errno != ENOENT) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
      // A missing directory is not a missing file.
      struct stat st;
      if (stat(place.dir.c_str(), &st) != 0) FatalError(ErrorCode::kPathNotFound);
      return;
    }
    if (fstat(fd_, &st_) != 0) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
    if (!S_ISREG(st_.st_mode)) {
      FatalError(S_ISDIR(st_.st_mode) ? ErrorCode::kPathFileAccessError : ErrorCode::kBadFileMode);
    }
  }
  ~OpenNames() {
    if (fd_ >= 0) close(fd_);
  }
  OpenNames(const OpenNames&) = delete;
  OpenNames& operator=(const OpenNames&) = delete;

  bool exists() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  const struct stat& st() const { return st_; }

  NamesStream Stream() const { return NamesStreamOfFile(fd_); }

 private:
  std::string name_;
  int fd_ = -1;
  struct stat st_ {};
};

bool SameFile(const NamesFacts& facts, const struct stat& st) {
  return facts.device == st.st_dev && facts.inode == st.st_ino && facts.size == st.st_size &&
         facts.changed.tv_sec == st.st_mtim.tv_sec && facts.changed.tv_nsec == st.st_mtim.tv_nsec;
}

void Describe(NamesFacts& facts, const struct stat& st) {
  facts.device = st.st_dev;
  facts.inode = st.st_ino;
  facts.size = st.st_size;
  facts.changed = st.st_mtim;
}

// What a stream read to its end says of the file.
NamesFacts FactsOfRead(const NamesStream& stream, const struct stat& st) {
  NamesFacts facts;
  Describe(facts, st);
  facts.data_end = stream.DataEnd();
  facts.bare_line_feeds = stream.BareLineFeeds();
  facts.last_line_open = stream.LastLineOpen();
  return facts;
}

}  // namespace

std::string ResolveName(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  const std::optional<std::string> found = EntryIgnoringCase(dir, name);
  if (!found || found->empty()) return name;
  return *found;
}

NamesPlace PlaceOfNames(const std::string& dir) {
  NamesPlace place{dir, ResolveName(dir, kNamesFileName)};
  std::string path = place.Path(place.name);
  bool linked = false;
  // Followed by hand rather than by realpath, so that a link whose file is missing still
  // leads to where that file would be made. A loop is left to the open's ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) == to.size()) break;
    to.resize(static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : path.substr(0, path.find_last_of('/') + 1) + to;
    linked = true;
  }
  if (!linked) return place;
  const std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0               ? std::string("/")
                                                  : path.substr(0, slash);
  // One spelling of the folder, whichever way it was reached.
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = real;
    free(real);
  }
  return {folder, slash == std::string::npos ? path : path.substr(slash + 1)};
}

NamesFile LoadNames(const std::string& dir) {
  return LoadNames(PlaceOfNames(dir));
}

NamesFile LoadNames(const NamesPlace& place) {
  const OpenNames file(place);
  NamesFile names;
  if (file.exists()) {
    std::string bytes;
    if (const int err = ReadAll(file.fd(), bytes)) FatalError(CodeOfErrno(SystemWork::kRead, err));
    names = ParseNames(std::move(bytes));
    names.exists = true;
  }
  names.name = file.name();
  return names;
}

bool NamesFileIsRegular(const std::string& dir) {
  struct stat st;
  if (stat((dir + "/" + ResolveName(dir, kNamesFileName)).c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);  // a directory has its own report
}

NamesLock::NamesLock(const std::string& dir, const std::function<void()>& busy) {
  bool told = false;
  for (int tries = 0;; ++tries) {
    place_ = PlaceOfNames(dir);
    fd_ = open(place_.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        // A file system without locks: go on unlocked rather than refuse to save.
        close(fd_);
        fd_ = -1;
        return;
      }
      if (busy && !told) busy();
      told = true;
      while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) FatalError(ErrorCode::kPermissionDenied);
      }
    }
    // A link changed while the lock was awaited leads to another folder, whose lock it is.
    if (PlaceOfNames(dir) == place_ || tries == 8) return;
    close(fd_);
    fd_ = -1;
  }
}

NamesLock::~NamesLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
}

namespace {

// names.dat must be writable before anything is written beside it: a rename would otherwise
// replace a read-only file (root's writes ignore its mode, this check does not). The code of
// the fault, if any.
std::optional<ErrorCode> WriteFault(const std::string& path, struct stat& st) {
  if (stat(path.c_str(), &st) != 0) return CodeOfErrno(SystemWork::kOpen, errno);
  if (S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return ErrorCode::kPathFileAccessError;
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return CodeOfErrno(SystemWork::kWrite, errno);
  close(fd);
  return std::nullopt;
}

}  // namespace

void NamesStore::Blame(const NamesPlace& place, const std::string& entry) {
  fault_file_ = place.dir == dir_ ? entry : place.Path(entry);
}

void NamesStore::Fail(ErrorCode code, const NamesPlace& place, const std::string& entry) {
  Blame(place, entry);
  FatalError(code);
}

void NamesStore::RemoveStaleNewFile() {
  const NamesPlace place = PlaceOfNames(dir_);
  const int fd = open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The lock of the saves: whoever holds it may be writing names.new right now.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(place.Path(kNewFileName).c_str());
  close(fd);
}

void NamesStore::RewriteWhole(
    const std::function<std::optional<std::string>(const NamesFile&)>& rewrite) {
  fault_file_ = kNamesFileName;
  NamesLock lock(dir_, busy_);
  const NamesFile old = LoadNames(lock.place());
  const std::optional<std::string> bytes = rewrite(old);
  if (bytes) ReplaceFile(lock.place(), old.exists, BytesFill(*bytes));
}

namespace {

NamesFacts FactsOfWholeRead(const OpenNames& file, const NamesStore::WholeRead& read) {
  NamesFacts facts;
  Describe(facts, file.st());
  read(file.fd(), static_cast<std::uint64_t>(file.st().st_size), facts);
  return facts;
}

}  // namespace

std::optional<NamesFacts> NamesStore::ReadWhole(const WholeRead& read) {
  const OpenNames file(PlaceOfNames(dir_));
  if (!file.exists()) return std::nullopt;
  facts_ = FactsOfWholeRead(file, read);
  return facts_;
}

void NamesStore::AddRecords(
    const WholeRead& read,
    const std::function<std::optional<RecordsWriter>(const NamesFacts*)>& added) {
  fault_file_ = kNamesFileName;
  NamesLock lock(dir_, busy_);
  const OpenNames file(lock.place());
  std::optional<NamesFacts> facts;
  if (file.exists()) facts = FactsOfWholeRead(file, read);
  const std::optional<RecordsWriter> records = added(facts ? &*facts : nullptr);
  if (!records) return;
  if (!facts) {
    ReplaceFile(lock.place(), false, *records);
    return;
  }
  // The lock keeps other writers away, so the file is as it was read.
  const auto size = static_cast<std::uint64_t>(file.st().st_size);
  const std::uint64_t data_end = std::min(facts->data_end, size);
  ReplaceFile(lock.place(), true, [&](int to) {
    int err = CopyFileRange(file.fd(), 0, data_end, to);
    if (err == 0) err = (*records)(to);
    if (err == 0) err = CopyFileRange(file.fd(), data_end, size - data_end, to);
    return err;
  });
}

void NamesStore::ReplaceFile(const NamesPlace& place, bool exists, const Fill& fill) {
  HeldSignals held;
  facts_.reset();  // a new file: nothing is known of it until it is read
  const std::string target = place.Path(place.name);
  const std::string fresh = place.Path(kNewFileName);
  struct stat made;
  auto fail = [&](int err, const std::string& entry) {
    unlink(fresh.c_str());
    Fail(CodeOfErrno(SystemWork::kWrite, err), place, entry);
  };
  // The lock keeps every TAVKEY away from names.new; a writer that took no lock (a file
  // system without locks) may have put its own there, and that is not ours to rename.
  auto rename_into_place = [&] {
    if (BeforeRenameHook()) BeforeRenameHook()();
    if (!StillOurs(fresh, made)) Fail(ErrorCode::kPathFileAccessError, place, kNewFileName);
    if (rename(fresh.c_str(), target.c_str()) != 0) fail(errno, place.name);
  };
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    if (const int err = WriteFreshFile(fresh, fill, 0666 & ~mask, &made)) {
      Fail(CodeOfErrno(SystemWork::kWrite, err), place, kNewFileName);
    }
    rename_into_place();
    SyncDirectory(place.dir);
    return;
  }
  struct stat st;
  if (const auto code = WriteFault(target, st)) Fail(*code, place, place.name);
  if (const int err = WriteFreshFile(fresh, fill, st.st_mode & 07777, &made)) {
    Fail(CodeOfErrno(SystemWork::kWrite, err), place, kNewFileName);
  }
  if (geteuid() == 0 && chown(fresh.c_str(), st.st_uid, st.st_gid) != 0) {
    // Ownership is kept where it can be; the content matters more.
  }
  // The previous version stays as names.bak.
  const std::string backup_name = ResolveName(place.dir, kBackupFileName);
  if (const int err = KeepAsBackup(target, place.Path(backup_name))) fail(err, backup_name);
  rename_into_place();
  SyncDirectory(place.dir);
}

void NamesStore::AppendInPlace(const NamesPlace& place, off_t old_size, const std::string& bytes) {
  HeldSignals held;
  const std::string target = place.Path(place.name);
  struct stat st;
  if (const auto code = WriteFault(target, st)) Fail(*code, place, place.name);
  const int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) Fail(CodeOfErrno(SystemWork::kWrite, errno), place, place.name);
  int err = WriteAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (err != 0) {
    // Whatever part of the record got in is taken out again.
    if (ftruncate(fd, old_size) == 0) fsync(fd);
    close(fd);
    facts_.reset();
    Fail(CodeOfErrno(SystemWork::kWrite, err), place, place.name);
  }
  // What is known of the file holds on: it has only grown by a whole line.
  if (facts_ && fstat(fd, &st) == 0) {
    Describe(*facts_, st);
    facts_->data_end = static_cast<std::uint64_t>(st.st_size);
    facts_->last_line_open = false;
  } else {
    facts_.reset();
  }
  close(fd);
}

void NamesStore::Create(const NamesPlace& place, const std::string& bytes) {
  HeldSignals held;
  const std::string target = place.Path(place.name);
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) Fail(CodeOfErrno(SystemWork::kWrite, errno), place, place.name);
  if (const int err = FillNewFile(fd, target, BytesFill(bytes))) {
    Fail(CodeOfErrno(SystemWork::kWrite, err), place, place.name);
  }
  SyncDirectory(place.dir);
}

NamesFacts NamesStore::FactsOf(int fd, const struct stat& st) {
  if (facts_ && SameFile(*facts_, st)) {
    // The tail can be looked at for the price of one read, so it is never taken on trust.
    char tail[2] = {};
    const std::uint64_t end = facts_->data_end;
    if (end > 0 &&
        pread(fd, tail, end >= 2 ? 2 : 1, static_cast<off_t>(end >= 2 ? end - 2 : 0)) > 0) {
      const char last = end >= 2 ? tail[1] : tail[0];
      facts_->last_line_open = !(last == '\r' || (last == '\n' && end >= 2 && tail[0] == '\r'));
    }
    return *facts_;
  }
  NamesStream stream = NamesStreamOfFile(fd);
  StreamLine line;
  while (stream.Next(line)) {
  }
  facts_ = FactsOfRead(stream, st);
  return *facts_;
}

std::optional<NamesFacts> NamesStore::ReadLines(const std::function<bool(const StreamLine&)>& visit,
                                                const std::optional<RecordQuery>& pass) {
  OpenNames file(PlaceOfNames(dir_));
  if (!file.exists()) return std::nullopt;
  NamesStream stream = file.Stream();
  StreamLine line;
  for (;;) {
    if (pass) stream.SkipRecords(std::numeric_limits<std::int64_t>::max(), *pass);
    if (!stream.Next(line)) break;
    if (!visit(line)) return std::nullopt;
  }
  facts_ = FactsOfRead(stream, file.st());
  return facts_;
}

bool NamesStore::AdoptFacts(const NamesFacts& facts) {
  const NamesPlace place = PlaceOfNames(dir_);
  struct stat st;
  if (stat(place.Path(place.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !SameFile(facts, st)) {
    return false;
  }
  facts_ = facts;
  return true;
}

SaveResult NamesStore::Append(const NameRecord& record, bool create) {
  if (UnstorableField(record) >= 0) return SaveResult::kUnstorable;
  fault_file_ = kNamesFileName;
  NamesLock lock(dir_, busy_);
  const OpenNames file(lock.place());
  const std::string line = RecordLine(record);
  if (!file.exists()) {
    if (!create) return SaveResult::kMissing;
    Create(lock.place(), line);
    return SaveResult::kSaved;
  }
  const NamesFacts facts = FactsOf(file.fd(), file.st());
  if (facts.bare_line_feeds) return SaveResult::kLineFeeds;
  const std::string added = (facts.last_line_open ? "\r\n" : "") + line;
  const auto size = static_cast<std::uint64_t>(file.st().st_size);
  if (facts.data_end < size) {
    // The record goes before the end mark, where TAVFIND reads it.
    ReplaceFile(lock.place(), true, [&](int to) {
      int err = CopyFileRange(file.fd(), 0, facts.data_end, to);
      if (err == 0) err = WriteAll(to, added);
      if (err == 0) err = CopyFileRange(file.fd(), facts.data_end, size - facts.data_end, to);
      return err;
    });
  } else {
    AppendInPlace(lock.place(), file.st().st_size, added);
  }
  return SaveResult::kSaved;
}

namespace {

// Whether the bytes at `begin` are still the line `text` (with its line end): the line that
// was read there. Then `end` is where the line ends. Lines with bytes that make line ends
// depend on what precedes them are left to the search.
bool LineStillAt(int fd, std::uint64_t size, std::int64_t begin, const Text& text,
                 std::uint64_t& end) {
  if (begin < 0 || text.find_first_of("\r\n\x1a", 0, 3) != Text::npos) return false;
  const auto at = static_cast<std::uint64_t>(begin);
  if (at + text.size() > size) return false;
  const std::uint64_t from = at >= 2 ? at - 2 : 0;
  std::string bytes(static_cast<std::size_t>(at - from) + text.size() + 2, '\0');
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(from));
  if (got < static_cast<ssize_t>(at - from + text.size())) return false;
  bytes.resize(static_cast<std::size_t>(got));
  const std::size_t lead = static_cast<std::size_t>(at - from);
  if (bytes.compare(lead, text.size(), text) != 0) return false;
  // The reading rule from two bytes before (the byte before them taken as no LF inside a
  // line): the line begins where they end a line, or at the start of the file.
  ReadingRule rule;
  ByteRole role = ByteRole::kLineEnd;  // as before the first byte
  std::size_t i = 0;
  auto step = [&] { return role = rule.Step(static_cast<std::uint8_t>(bytes[i++])); };
  while (i < lead && role != ByteRole::kDataEnd) step();
  if (role != ByteRole::kLineEnd && role != ByteRole::kOwedLf) return false;
  while (i < lead + text.size()) step();
  if (i == bytes.size()) {
    end = at + text.size();  // the open last line
    return true;
  }
  if (step() != ByteRole::kLineEnd) return false;
  if (i < bytes.size() && rule.RoleOf(static_cast<std::uint8_t>(bytes[i])) == ByteRole::kOwedLf) {
    ++i;
  }
  end = from + i;
  return true;
}

}  // namespace

SaveResult NamesStore::Replace(int line_number, const Text& old_text,
                               const std::optional<NameRecord>& record, std::int64_t begin) {
  if (record && UnstorableField(*record) >= 0) return SaveResult::kUnstorable;
  fault_file_ = kNamesFileName;
  NamesLock lock(dir_, busy_);
  const OpenNames file(lock.place());
  if (!file.exists()) return SaveResult::kGone;
  const auto size = static_cast<std::uint64_t>(file.st().st_size);
  std::uint64_t line_begin = 0, line_end = 0;
  if (LineStillAt(file.fd(), size, begin, old_text, line_end)) {
    line_begin = static_cast<std::uint64_t>(begin);
  } else {
    // The file has changed since it was read: find the line by its bytes, at its number
    // if it is still there, else the first that holds them.
    bool found = false;
    NamesStream stream = file.Stream();
    StreamLine line;
    while (stream.Next(line)) {
      if (line.text_size != old_text.size() || line.LineText() != old_text) continue;
      if (!found || line.number == line_number) {
        line_begin = line.begin;
        line_end = line.end;
      }
      found = true;
      if (line.number >= line_number) break;
    }
    if (!found) return SaveResult::kGone;
  }
  const std::string replacement = record ? RecordLine(*record) : "";
  ReplaceFile(lock.place(), true, [&](int to) {
    int err = CopyFileRange(file.fd(), 0, line_begin, to);
    if (err == 0) err = WriteAll(to, replacement);
    if (err == 0) err = CopyFileRange(file.fd(), line_end, size - line_end, to);
    return err;
  });
  return SaveResult::kSaved;
}

SaveResult NamesStore::ConvertLineFeeds() {
  fault_file_ = kNamesFileName;
  NamesLock lock(dir_, busy_);
  const OpenNames file(lock.place());
  if (!file.exists()) return SaveResult::kMissing;
  facts_.reset();
  const NamesFacts facts = FactsOf(file.fd(), file.st());
  if (!facts.bare_line_feeds) return SaveResult::kSaved;
  const auto size = static_cast<std::uint64_t>(file.st().st_size);
  ReplaceFile(lock.place(), true, [&](int to) {
    std::string block(1 << 16, '\0');
    char before = '\0';
    for (std::uint64_t at = 0; at < facts.data_end;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), facts.data_end - at));
      const ssize_t got = pread(file.fd(), block.data(), want, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) return EIO;
      const std::string_view part(block.data(), static_cast<std::size_t>(got));
      if (const int err = WriteAll(to, WithCrLf(part, before))) return err;
      before = part.back();
      at += static_cast<std::uint64_t>(got);
    }
    return CopyFileRange(file.fd(), facts.data_end, size - facts.data_end, to);
  });
  return SaveResult::kSaved;
}

void SetBeforeRenameHook(std::function<void()> hook) {
  BeforeRenameHook() = std::move(hook);
}

}  // namespace tavex
