// names.dat as TAVKEY edits it: read line by line as a stream, appended to in place, or
// replaced by a copy in one rename, with every record that is not edited kept byte for byte.
// Nothing holds the whole file, so memory does not grow with it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/text.h"
#include "names/names_parser.h"
#include "names/names_stream.h"
#include "names/record.h"

namespace tavex {

inline constexpr const char* kBackupFileName = "names.bak";
inline constexpr const char* kNewFileName = "names.new";

// The entry of `dir` that `name` opens: the exact spelling, else the first (in byte order) that
// matches without regard to the case of a-z; `name` itself when none exists.
std::string ResolveName(const std::string& dir, const std::string& name);

// Reads names.dat of `dir` whole (for the import and export, which work on the whole list); a
// missing file is an empty one with exists false. Faults end the program through FatalError;
// so does a names.dat that is not a regular file (a FIFO, a device), which TAVKEY cannot edit
// and which might never end.
NamesFile LoadNames(const std::string& dir);

// False when names.dat of `dir` exists and is not a regular file (after symbolic links).
bool NamesFileIsRegular(const std::string& dir);

enum class SaveResult {
  kSaved,
  kGone,        // the line to change was changed or removed meanwhile by someone else
  kUnstorable,  // a field has no form that reads back; nothing was written
  kLineFeeds,   // the file has LF line ends: convert it first
  kMissing,     // names.dat does not exist and creating it was not allowed
};

// Holds the advisory lock of a directory's names file while it lives. When another TAVKEY
// holds it, `busy` is called once and the lock is then waited for.
class NamesLock {
 public:
  NamesLock(const std::string& dir, const std::function<void()>& busy);
  ~NamesLock();
  NamesLock(const NamesLock&) = delete;
  NamesLock& operator=(const NamesLock&) = delete;

 private:
  int fd_ = -1;
};

// What an append needs to know of the whole file, kept from the last reading so that an
// append costs the same on a file of any size. It holds while the file is the same (device,
// inode, size and time of change).
struct NamesFacts {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};
  std::uint64_t data_end = 0;  // the first 1Ah, or the size
  bool bare_line_feeds = false;
  bool last_line_open = false;
};

// Each save takes the lock, looks at the file afresh and writes it with SIGTERM, SIGHUP and
// SIGINT held back, so a save is never half done. Write faults end the program through
// FatalError with names.dat left as it was.
class NamesStore {
 public:
  explicit NamesStore(std::string dir, std::function<void()> busy = {})
      : dir_(std::move(dir)), busy_(std::move(busy)) {}

  // Reads names.dat line by line, giving each line to `visit` until it returns false. Gives
  // back what the file is when every line was read, nothing when names.dat does not exist or
  // `visit` stopped early.
  std::optional<NamesFacts> ReadLines(const std::function<bool(const StreamLine&)>& visit);

  // Appends a record (creating names.dat when it is missing and `create` allows it).
  SaveResult Append(const NameRecord& record, bool create);
  // Replaces (or, without a record, removes) the line that held `old_text` when it was read,
  // keeping the previous file as names.bak. `begin`, where the line began then, spares
  // looking for it; the line is looked for when it is not there any more.
  SaveResult Replace(int line_number, const Text& old_text, const std::optional<NameRecord>& record,
                     std::int64_t begin = -1);
  // Turns every LF line end into CR LF, keeping the previous file as names.bak.
  SaveResult ConvertLineFeeds();
  // Removes a names.new left by a save that was killed, unless a TAVKEY holds the lock and
  // may be writing it.
  void RemoveStaleNewFile();

  const std::string& dir() const { return dir_; }

  // Puts bytes in place of the file `old` was read from, in one rename: names.new is written
  // and put on disk first, and the previous file kept as names.bak. When `old` does not exist,
  // names.dat is made the same way, without a backup. The caller holds the lock.
  void WriteWhole(const NamesFile& old, const std::string& bytes);

 private:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Where a save writes names.dat and names.new: beside the file a symbolic link leads to.
  void SavePaths(const std::string& name, std::string& target, std::string& fresh) const;
  // Puts what `fill` writes (0 or the errno of its failure) in place of names.dat (named
  // `name`) in one rename, keeping the previous file as names.bak; makes names.dat the same
  // way when it does not exist. The caller holds the lock.
  void ReplaceFile(bool exists, const std::string& name, const std::function<int(int fd)>& fill);
  void AppendInPlace(const std::string& name, off_t old_size, const std::string& bytes);
  void Create(const std::string& bytes);
  NamesFacts FactsOf(int fd, const struct stat& st);

  std::string dir_;
  std::function<void()> busy_;
  std::optional<NamesFacts> facts_;  // of names.dat as this store last read or wrote it
};

// For tests: called after the new file is on disk and before it is renamed into place.
void SetBeforeRenameHook(std::function<void()> hook);

}  // namespace tavex
