#include "console/files/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "console/base/end_request.h"
#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/base/whole_files.h"
#include "console/files/file_names.h"
#include "console/files/parallel_prefilter.h"
#include "console/printer/printer.h"

namespace tavex {

namespace {

class FileSource : public ByteSource {
 public:
  // `waits`: a FIFO, device or socket, which may give nothing for a long time.
  FileSource(int fd, bool waits) : fd_(fd), waits_(waits) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t Read(std::uint8_t* into, std::size_t n) override {
    // Every block is a chance to end: a file may never end (a link to /dev/zero).
    EndIfRequested();
    if (waits_) {
      const long got = ReadWaiting(fd_, into, n);
      if (got < 0) FatalError(CodeOfErrno(SystemWork::kRead, errno));
      return static_cast<std::size_t>(got);
    }
    for (;;) {
      const ssize_t got = ::read(fd_, into, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FatalError(CodeOfErrno(SystemWork::kRead, errno));
    }
  }
  // A source that waits is no regular file, and only a regular file reads the same again.
  bool CanSeek() const override { return !waits_; }
  void Seek(std::uint64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      FatalError(CodeOfErrno(SystemWork::kRead, errno));
    }
  }
  bool ReadsAt() const override { return !waits_; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
    return ReadFileAt(fd_, offset, into, n);
  }
  std::uint64_t SizeNow() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool waits_;
};

class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::uint8_t* into, std::size_t n) override {
    const std::size_t take = std::min(n, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, take);
    at_ += take;
    return take;
  }
  bool CanSeek() const override { return true; }
  void Seek(std::uint64_t offset) override {
    at_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  }
  bool ReadsAt() const override { return true; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t take = std::min<std::size_t>(n, bytes_.size() - offset);
    std::memcpy(into, bytes_.data() + offset, take);
    return static_cast<long>(take);
  }
  std::uint64_t SizeNow() override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

struct FileEntry {
  FileEntry(std::unique_ptr<ByteSource> from, std::size_t block_size)
      : source(std::move(from)), reader(*source, block_size, kMaxTextLength) {}
  std::unique_ptr<ByteSource> source;
  DataReader reader;
};

std::array<std::unique_ptr<FileEntry>, 256> g_files;

void CheckNumber(FileNumber number) {
  if (number < 1 || number > 255) FatalError(ErrorCode::kBadFileNameOrNumber);
}

DataReader& ReaderOf(FileNumber number) {
  CheckNumber(number);
  FileEntry* entry = g_files[number].get();
  if (entry == nullptr) FatalError(ErrorCode::kBadFileNameOrNumber);
  return entry->reader;
}

void AddEntry(FileNumber number, std::unique_ptr<ByteSource> source, std::size_t block_size) {
  g_files[number] = std::make_unique<FileEntry>(std::move(source), block_size);
}

std::unique_ptr<ByteSource> OpenForReading(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer cannot hang the open; a source that may
  // wait stays so, and its reads wait in poll, where an end request is noticed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    FatalError(CodeOfErrno(SystemWork::kOpen, err));
  }
  const bool waits = !S_ISREG(st.st_mode);
  auto source = std::make_unique<FileSource>(fd, waits);
  if (S_ISDIR(st.st_mode)) FatalError(ErrorCode::kPathFileAccessError);
  if (!waits) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return source;
}

}  // namespace

long ReadFileAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, n, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

long SizedFileSource::ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) {
  if (offset >= size_) return 0;
  return ReadFileAt(fd_, offset, into,
                    static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset)));
}

std::size_t GatedSource::Read(std::uint8_t* into, std::size_t n) {
  const long got = ReadAt(at_, into, n);
  if (got < 0) FatalError(ErrorCode::kDeviceIoError);
  at_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

void OpenInputFile(const Text& name, FileNumber number) {
  CheckFileName(name);
  CheckNumber(number);
  if (g_files[number] != nullptr) FatalError(ErrorCode::kFileAlreadyOpen);
  try {
    AddEntry(number, OpenForReading(ResolveFileName(name)), kFileBlockSize);
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::kOutOfMemory);
  }
}

bool EndOfFile(FileNumber number) {
  return ReaderOf(number).AtEnd();
}

void ReadFileLine(FileNumber number, Text& destination) {
  DataReader& reader = ReaderOf(number);
  try {
    if (!reader.ReadLine(&destination)) FatalError(ErrorCode::kInputPastEndOfFile);
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::kOutOfStringSpace);
  }
}

std::int64_t SkipFileLines(FileNumber number) {
  return ReaderOf(number).SkipLines();
}

void ReadFields(FileNumber number, std::initializer_list<FieldItem> items) {
  DataReader& reader = ReaderOf(number);
  try {
    reader.ReadFields(items);
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::kOutOfStringSpace);
  }
}

std::int64_t SkipUnmatchedRecords(FileNumber number, std::int64_t limit, int field,
                                  const Text& text) {
  return ReaderOf(number).SkipUnmatchedRecords(limit, RecordQuery{field, text});
}

void CloseFile(FileNumber number) {
  CheckNumber(number);
  g_files[number].reset();
}

void CloseAllFiles() {
  for (auto& entry : g_files) entry.reset();
  ClosePrinterChannel();
}

void OpenInputSource(std::unique_ptr<ByteSource> source, FileNumber number,
                     std::size_t block_size) {
  CheckNumber(number);
  if (g_files[number] != nullptr) FatalError(ErrorCode::kFileAlreadyOpen);
  try {
    AddEntry(number, std::move(source), block_size);
  } catch (const std::bad_alloc&) {
    FatalError(ErrorCode::kOutOfMemory);
  }
}

std::optional<FileMark> MarkFile(FileNumber number) {
  DataReader& reader = ReaderOf(number);
  if (!g_files[number]->source->CanSeek()) return std::nullopt;
  return reader.Where();
}

void ReturnToMark(FileNumber number, const FileMark& mark) {
  DataReader& reader = ReaderOf(number);
  if (!g_files[number]->source->CanSeek()) FatalError(ErrorCode::kIllegalFunctionCall);
  reader.Resume(mark);
}

std::optional<FileIdentity> IdentityOfFile(FileNumber number) {
  CheckNumber(number);
  FileEntry* entry = g_files[number].get();
  if (entry == nullptr) FatalError(ErrorCode::kBadFileNameOrNumber);
  return IdentityOfSource(*entry->source);
}

std::optional<FileIdentity> IdentityOfSource(ByteSource& source) {
  const auto* file = dynamic_cast<const FileSource*>(&source);
  if (file == nullptr || !file->ReadsAt()) return std::nullopt;
  struct stat st;
  if (::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::unique_ptr<ByteSource> OpenRegularSource(const Text& name) {
  std::string path;
  if (CatchFatalError([&] {
        CheckFileName(name);
        path = ResolveFileName(name);
      })) {
    return nullptr;
  }
  struct stat st;
  int fd = -1;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || OpenRegularFile(path, &fd) != 0) {
    return nullptr;
  }
  try {
    return std::make_unique<FileSource>(fd, false);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return nullptr;
  }
}

struct LinesCountedAhead::State {
  std::unique_ptr<ByteSource> file;  // read at offsets only
  FileIdentity before;
  std::int64_t started_ns = 0;
  std::atomic<bool> stop{false};
  std::optional<std::int64_t> lines;
  LinesProven proven;
  bool taken = false;
  bool handed_over = false;
};

namespace {

void CountAhead(LinesCountedAhead::State& state) noexcept {
  try {
    // Stopped when told to or when the program is to end: the regions' reads fail then, so
    // that they go unjoined.
    GatedSource source(*state.file, state.before.size, [&state] {
      return !state.stop.load(std::memory_order_relaxed) && !EndRequested();
    });
    DataReader reader(source, kFileBlockSize, kMaxTextLength);
    const ParallelPlan& plan = CurrentParallelPlan();
    const bool prove = ParallelThreads(plan) > 1 && state.before.size >= plan.proven_with_count;
    const std::int64_t lines = reader.SkipLines(prove ? &state.proven : nullptr);
    // Changed while it was counted: the count stands for no one version of the file.
    if (IdentityOfSource(*state.file) == state.before) state.lines = lines;
  } catch (...) {
    // A fault, a line too long, a stop: the count is made again, and its failure reported.
  }
}

}  // namespace

LinesCountedAhead::LinesCountedAhead(const Text& name) : state_(std::make_unique<State>()) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  state_->started_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  try {
    // A FIFO, a device or a folder is not opened: it is read only in its turn.
    state_->file = OpenRegularSource(name);
    if (state_->file == nullptr) return;
    const std::optional<FileIdentity> identity = IdentityOfSource(*state_->file);
    if (!identity) return;
    state_->before = *identity;
    thread_ = SpreadThread([state = state_.get()] { CountAhead(*state); });
  } catch (...) {
    // No memory, no thread: counted in its turn, which reports any fault.
  }
}

LinesCountedAhead::~LinesCountedAhead() {
  state_->stop.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

std::optional<std::int64_t> LinesCountedAhead::Take(FileNumber number) {
  if (thread_.joinable()) thread_.join();
  if (state_->taken || !state_->lines) return std::nullopt;
  state_->taken = true;
  CheckNumber(number);
  const FileEntry* entry = g_files[number].get();
  if (entry == nullptr || entry->reader.position() != 0) return std::nullopt;
  if (IdentityOfFile(number) != state_->before) return std::nullopt;
  state_->handed_over = true;
  return state_->lines;
}

std::optional<LinesCountedAhead::Proof> LinesCountedAhead::TakenProof() const {
  if (!state_->handed_over || state_->proven.records == 0) return std::nullopt;
  return Proof{state_->before, state_->started_ns, state_->proven};
}

std::unique_ptr<ByteSource> MemorySource(std::string bytes) {
  return std::make_unique<BytesSource>(std::move(bytes));
}

}  // namespace tavex
