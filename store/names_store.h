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

#include "console/base/fatal.h"
#include "console/base/text.h"
#include "console/files/record_prefilter.h"
#include "names/names_parser.h"
#include "names/names_stream.h"
#include "names/record.h"

namespace tavex {

inline constexpr const char* kBackupFileName = "names.bak";
inline constexpr const char* kNewFileName = "names.new";

// The entry of `dir` that `name` opens: the exact spelling, else the first (in byte order) that
// matches without regard to the case of a-z; `name` itself when none exists.
std::string ResolveName(const std::string& dir, const std::string& name);

// Where names.dat of a folder really is: the folder and the entry of the file its symbolic
// links lead to (names.dat itself when it is no link). The lock, names.new, names.bak and the
// rename of a save all belong to that folder, so that writers reaching the one file through
// different folders take the same lock.
struct NamesPlace {
  std::string dir;
  std::string name;
  std::string Path(const std::string& entry) const { return dir + "/" + entry; }
  bool operator==(const NamesPlace&) const = default;
};
NamesPlace PlaceOfNames(const std::string& dir);

// Reads names.dat of `dir` whole (for the sync, which works on the whole list); a
// missing file is an empty one with exists false. Faults end the program through FatalError;
// so does a names.dat that is not a regular file (a FIFO, a device), which TAVKEY cannot edit
// and which might never end.
NamesFile LoadNames(const std::string& dir);
NamesFile LoadNames(const NamesPlace& place);

// False when names.dat of `dir` exists and is not a regular file (after symbolic links).
bool NamesFileIsRegular(const std::string& dir);

enum class SaveResult {
  kSaved,
  kGone,        // the line to change was changed or removed meanwhile by someone else
  kUnstorable,  // a field has no form that reads back; nothing was written
  kLineFeeds,   // the file has LF line ends: convert it first
  kMissing,     // names.dat does not exist and creating it was not allowed
};

// Holds the advisory lock of a directory's names file while it lives: the lock of the folder
// where names.dat really is. When another TAVKEY holds it, `busy` is called once and the lock
// is then waited for.
class NamesLock {
 public:
  NamesLock(const std::string& dir, const std::function<void()>& busy);
  ~NamesLock();
  NamesLock(const NamesLock&) = delete;
  NamesLock& operator=(const NamesLock&) = delete;

  // Where names.dat is, as it was found once the lock was held.
  const NamesPlace& place() const { return place_; }

 private:
  int fd_ = -1;
  NamesPlace place_;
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
// FatalError with names.dat left as it was; fault_file() then names the file that failed.
class NamesStore {
 public:
  explicit NamesStore(std::string dir, std::function<void()> busy = {})
      : dir_(std::move(dir)), busy_(std::move(busy)) {}

  // Reads names.dat line by line, giving each line to `visit` until it returns false. Gives
  // back what the file is when every line was read, nothing when names.dat does not exist or
  // `visit` stopped early. With `pass`, the five-field records that the record prefilter proves
  // not to hold its text in its field are passed unseen.
  std::optional<NamesFacts> ReadLines(const std::function<bool(const StreamLine&)>& visit,
                                      const std::optional<RecordQuery>& pass = std::nullopt);

  // Takes what another store of the same folder read of names.dat (TAVKEY's start-up check,
  // made on a thread), when names.dat is still that file, unchanged; false, and nothing taken,
  // otherwise.
  bool AdoptFacts(const NamesFacts& facts);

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

  // Under the lock, reads names.dat whole and hands it to `rewrite`; what that gives back is
  // put in place of the file in one rename: names.new is written and put on disk first, and
  // the previous file kept as names.bak (names.dat is made the same way when it does not
  // exist). Nothing is written when `rewrite` gives back nothing.
  void RewriteWhole(const std::function<std::optional<std::string>(const NamesFile&)>& rewrite);

  // Reads names.dat, open and of the size it had when opened, to its end, and fills in what it
  // found: data_end, bare_line_feeds and last_line_open.
  using WholeRead = std::function<void(int fd, std::uint64_t size, NamesFacts& facts)>;

  // Hands names.dat to `read` and gives back what the file is; nothing when it does not exist.
  std::optional<NamesFacts> ReadWhole(const WholeRead& read);

  // Under the lock, hands names.dat to `read`, then what the file is (nothing when it does not
  // exist) to `added`. What that gives back writes the bytes that go in after the file's
  // lines, before an end mark, into the new file's descriptor (0, or the errno of its
  // failure), the file around them copied by the kernel as it is, and the whole put in place
  // in one rename as RewriteWhole does. Nothing is written when `added` gives back nothing.
  using RecordsWriter = std::function<int(int fd)>;
  void AddRecords(const WholeRead& read,
                  const std::function<std::optional<RecordsWriter>(const NamesFacts*)>& added);

  const std::string& dir() const { return dir_; }

  // The file the last fault of a save concerns, as a report names it: its entry when it lies
  // in dir(), else its whole path (the folder a link of names.dat leads to).
  const std::string& fault_file() const { return fault_file_; }

 private:
  // Puts what `fill` writes (0 or the errno of its failure) in place of names.dat in one
  // rename, keeping the previous file as names.bak; makes names.dat the same way when it
  // does not exist. The caller holds the lock of `place`.
  void ReplaceFile(const NamesPlace& place, bool exists, const std::function<int(int fd)>& fill);
  void AppendInPlace(const NamesPlace& place, off_t old_size, const std::string& bytes);
  void Create(const NamesPlace& place, const std::string& bytes);
  NamesFacts FactsOf(int fd, const struct stat& st);
  // Ends the save with `code`, naming the entry of `place` that failed.
  [[noreturn]] void Fail(ErrorCode code, const NamesPlace& place, const std::string& entry);
  void Blame(const NamesPlace& place, const std::string& entry);

  std::string dir_;
  std::function<void()> busy_;
  std::optional<NamesFacts> facts_;  // of names.dat as this store last read or wrote it
  std::string fault_file_ = kNamesFileName;
};

// For tests: called after the new file is on disk and before it is renamed into place.
void SetBeforeRenameHook(std::function<void()> hook);

}  // namespace tavex
