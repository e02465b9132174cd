// Sequential input files under a file number 1-255, read line by line or field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "console/base/spread_thread.h"
#include "console/base/text.h"
#include "console/files/data_reader.h"

namespace tavex {

// The number, 1 to 255, under which a program refers to an open data file; any other number
// is error 52.
using FileNumber = int;

// Block size of the reads (the test fixtures shrink it to 1 or 3 bytes).
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

void OpenInputFile(const Text& name, FileNumber number);
bool EndOfFile(FileNumber number);
void ReadFileLine(FileNumber number, Text& destination);
void ReadFields(FileNumber number, std::initializer_list<FieldItem> items);
// Reads the rest of the data as EndOfFile and ReadFileLine in turn would, up to the end,
// and drops the lines; returns how many there were. Fails where ReadFileLine would.
std::int64_t SkipFileLines(FileNumber number);
// For a search of records of five text fields: passes the records that come next, at most
// `limit` of them, for as long as it can prove that ReadFields would read each as one line
// and that its field `field` (0-4), upper-cased, would not hold the text (upper-cased, not
// empty); returns how many it passed. What follows is read as it would have been.
std::int64_t SkipUnmatchedRecords(FileNumber number, std::int64_t limit, int field,
                                  const Text& text);
void CloseFile(FileNumber number);

// What tells one version of a file from another: the file itself (device, inode), its size,
// and when its data and its inode last changed.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The line count of a regular file made on a thread of its own while the program does
// something else (sets its terminal up): what SkipFileLines would give on a number opened on
// that file afterwards, when the file is still the same and unchanged. A failure of its own
// (a fault, a line too long, a file that changed, an end requested) leaves nothing to take,
// and the count is made again where the failure is reported in its turn.
class LinesCountedAhead {
 public:
  // Starts counting `name` (looked up now); nothing is counted for a name that is refused or
  // is no regular file (a FIFO's bytes are read only once).
  explicit LinesCountedAhead(const Text& name);
  ~LinesCountedAhead();  // stops the count and waits for it
  LinesCountedAhead(const LinesCountedAhead&) = delete;
  LinesCountedAhead& operator=(const LinesCountedAhead&) = delete;

  // Waits for the count and hands it over, once, when the file open under `number`, with
  // nothing read from it yet, is the file counted and unchanged since; else nothing.
  std::optional<std::int64_t> Take(FileNumber number);

  // What the count that Take handed over proved of the file's first lines besides, where
  // the plan has it prove them (ParallelPlan::proven_with_count) on more than one processor.
  struct Proof {
    FileIdentity file;          // the version counted
    std::int64_t read_from_ns;  // the clock before its reading began
    LinesProven lines;
  };
  std::optional<Proof> TakenProof() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  SpreadThread thread_;
};

// Where reading of the file stands, to read the same data again from there with
// ReturnToMark; none when the source cannot go back (a FIFO).
using FileMark = DataReader::Mark;
std::optional<FileMark> MarkFile(FileNumber number);
void ReturnToMark(FileNumber number, const FileMark& mark);
void CloseAllFiles();  // and the printer channel

// The identity now of a regular file open under a number, or of a source from
// OpenRegularSource; none for any other source, or when it cannot be had.
std::optional<FileIdentity> IdentityOfFile(FileNumber number);
std::optional<FileIdentity> IdentityOfSource(ByteSource& source);

// The file that OpenInputFile would open under `name`, opened apart from the numbered files
// for reads at offsets (ReadAt) from any thread; none, with nothing raised, when it is no
// regular file or cannot be opened. A FIFO is never opened: that would let its writer go.
std::unique_ptr<ByteSource> OpenRegularSource(const Text& name);

// Reads up to n bytes of an open file at an offset, leaving the descriptor's own offset where
// it was, and reads again when a signal cuts the read short: as ByteSource::ReadAt, with
// errno set on a fault.
long ReadFileAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t n);

// A regular file read at offsets, from any thread, up to the size it had when it was looked at:
// what is written behind that is not read. It is read only at offsets; a source that reads it
// in turn builds on it.
class SizedFileSource : public ByteSource {
 public:
  SizedFileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
  bool ReadsAt() const override { return true; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override;
  std::uint64_t SizeNow() override { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// A file read beside the program on a thread of its own: only at offsets (never through the
// file's own Read, which takes the main thread's end requests), up to the size it had when it
// was looked at, each read first asking `may_read`, so that the thread stops when told. A read
// refused or failed is a Device I/O error, raised by Read as any fault of a file.
class GatedSource : public ByteSource {
 public:
  GatedSource(ByteSource& file, std::uint64_t size, std::function<bool()> may_read)
      : file_(file), size_(size), may_read_(std::move(may_read)) {}
  std::size_t Read(std::uint8_t* into, std::size_t n) override;
  bool CanSeek() const override { return true; }
  void Seek(std::uint64_t offset) override { at_ = offset; }
  bool ReadsAt() const override { return true; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
    return may_read_() ? file_.ReadAt(offset, into, n) : -1;
  }
  // The size looked at; a file that has grown since is no longer the one being read.
  std::uint64_t SizeNow() override { return size_; }

 private:
  ByteSource& file_;
  std::uint64_t size_;
  std::function<bool()> may_read_;
  std::uint64_t at_ = 0;
};

// For tests: opens a number on given bytes instead of a file.
void OpenInputSource(std::unique_ptr<ByteSource> source, FileNumber number,
                     std::size_t block_size = kFileBlockSize);

// For tests: a source that gives these bytes and then its end.
std::unique_ptr<ByteSource> MemorySource(std::string bytes);

}  // namespace tavex
