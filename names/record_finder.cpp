#include "names/record_finder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/files/data_reader.h"
#include "console/files/parallel_prefilter.h"
#include "console/files/scan_kernels.h"
#include "names/names_parser.h"
#include "names/names_stream.h"

namespace tavex {

namespace {

constexpr std::size_t kBlock = 256 * 1024;
// The records passed at a time, whose bytes are looked at before more are read: few enough
// that even the longest records stay small together.
constexpr std::int64_t kRunRecords = 128;

// Where a proven line's raw name field and the name read from it agree: blanks, TABs and
// quotes dropped at both ends. Reading drops some of those and never anything else.
std::string_view Trimmed(std::string_view s) {
  constexpr std::string_view kEdges(" \t\"");
  const std::size_t from = s.find_first_not_of(kEdges);
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(kEdges) - from + 1);
}

std::size_t Hash(std::string_view s) {
  return std::hash<std::string_view>()(s);
}

// The first line of each record found, by the index of the record.
using Found = std::unordered_map<std::size_t, std::int64_t>;

// The records sought, made once and then only read, so that the threads share them.
class Sought {
 public:
  explicit Sought(const SoughtHashes& sought) : same_(sought.same) {
    const std::size_t count = sought.count;
    std::size_t bits = 4096;
    while (bits < 16 * count) bits *= 2;
    names_.assign(bits / 64, 0);
    mask_ = bits - 1;
    by_key_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      by_key_.emplace_back(sought.key_hash(i), i);
      const std::size_t h = sought.name_hash(i);
      for (const std::size_t bit : {h & mask_, (h >> 29) & mask_}) {
        names_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
    }
    std::sort(by_key_.begin(), by_key_.end());
  }

  // Whether the raw name field of a proven line may hold the name of one of them: a filter
  // of two bits a name, which lets few others through.
  bool MayBeName(std::string_view raw) const {
    const std::size_t h = Hash(Trimmed(raw));
    for (const std::size_t bit : {h & mask_, (h >> 29) & mask_}) {
      if ((names_[bit / 64] >> (bit % 64) & 1) == 0) return false;
    }
    return true;
  }

  // Notes line `number` for each record that its fields (read from the line alone, which has
  // `slack` readable bytes behind it) are.
  void Look(std::string_view line, std::size_t slack, std::int64_t number, Found& found) const {
    if (by_key_.empty()) return;
    const std::vector<Text> fields = SplitFields(line, slack);
    if (fields.size() != static_cast<std::size_t>(kFieldCount)) return;
    const std::string key = RecordKey(RecordOfFields(fields));
    const std::size_t hash = Hash(key);
    for (auto it =
             std::lower_bound(by_key_.begin(), by_key_.end(), std::pair(hash, std::size_t{0}));
         it != by_key_.end() && it->first == hash; ++it) {
      if (same_(it->second, key)) found.emplace(it->second, number);
    }
  }

 private:
  const std::function<bool(std::size_t, const std::string&)>& same_;
  std::vector<std::pair<std::size_t, std::size_t>> by_key_;  // hash of the key, index
  std::vector<std::uint64_t> names_;                         // bits of the trimmed names
  std::size_t mask_ = 0;
};

// The proven records of `bytes`, `records` of them, each ending in CR LF with no other line
// end, fields parted by commas outside quotes and a quote only at a field's edges: the name
// is up to the first comma, or between the quotes that open the line. Their numbers follow
// `before`.
void LookThrough(std::string_view bytes, std::int64_t records, std::int64_t before,
                 const Sought& sought, Found& found, std::string& copy) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (std::int64_t n = 1; n <= records && p < end; ++n) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) return;
    const auto length = static_cast<std::size_t>(lf + 1 - p);
    const char* name_end = *p == '"' ? static_cast<const char*>(std::memchr(p + 1, '"', length - 1))
                                     : static_cast<const char*>(std::memchr(p, ',', length));
    if (name_end == nullptr) name_end = lf;
    if (*p == '"') ++name_end;  // the closing quote
    if (sought.MayBeName(std::string_view(p, static_cast<std::size_t>(name_end - p)))) {
      // Taken apart from a copy, with the scans' slack behind it.
      copy.assign(p, length);
      copy.append(kScanSlack, '\0');
      sought.Look(std::string_view(copy.data(), length), kScanSlack, before + n, found);
    }
    p = lf + 1;
  }
}

struct Region {
  std::uint64_t begin = 0, end = 0;
  Found found;
  std::int64_t lines = 0;
  std::uint64_t data_end = 0;
  bool bare_line_feeds = false;
  bool last_line_open = false;
  bool done = false;
};

// Reads [begin, end) of the file, where a line begins with nothing of the reading rule left
// over, as TAVKEY's stream of the whole file reads those lines.
void ScanRegion(int fd, const Sought& sought, Region& region) {
  std::uint64_t at = region.begin;
  NamesStream stream(
      [&](std::uint8_t* into, std::size_t n) -> std::size_t {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, region.end - at));
        if (n == 0) return 0;
        ssize_t got;
        while ((got = pread(fd, into, n, static_cast<off_t>(at))) < 0) {
          if (errno != EINTR) FatalError(CodeOfErrno(SystemWork::kRead, errno));
        }
        at += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      },
      kBlock);
  std::string proven, copy;
  StreamLine line;
  std::int64_t lines = 0;
  for (;;) {
    const std::int64_t passed = stream.SkipRecords(kRunRecords, kAnyRecord, &proven);
    LookThrough(proven, passed, lines, sought, region.found, copy);
    lines += passed;
    if (passed == kRunRecords) continue;
    if (!stream.Next(line)) break;
    lines = line.number;
    sought.Look(line.bytes, kScanSlack, line.number, region.found);
  }
  region.lines = lines;
  region.data_end = region.begin + stream.DataEnd();
  region.bare_line_feeds = stream.BareLineFeeds();
  region.last_line_open = stream.LastLineOpen();
  region.done = true;
}

// The file read at offsets up to the size given, for finding where to cut it.
class SizedFile : public ByteSource {
 public:
  SizedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
  bool ReadsAt() const override { return true; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
    if (offset >= size_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    for (;;) {
      const ssize_t got = pread(fd_, into, n, static_cast<off_t>(offset));
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  }
  std::uint64_t SizeNow() override { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

std::size_t RecordKeyHash(const std::string& key) {
  return Hash(key);
}

std::size_t RecordNameHash(std::string_view name) {
  return Hash(Trimmed(name));
}

FoundRecords FindRecords(int fd, std::uint64_t size, std::size_t count, const RecordAt& record) {
  return FindRecords(
      fd, size,
      SoughtHashes{
          count, [&](std::size_t i) { return RecordKeyHash(RecordKey(record(i))); },
          [&](std::size_t i) { return RecordNameHash(record(i).name); },
          [&](std::size_t i, const std::string& key) { return RecordKey(record(i)) == key; }});
}

FoundRecords FindRecords(int fd, std::uint64_t size, const SoughtHashes& hashes) {
  FoundRecords out;
  out.first_lines.assign(hashes.count, 0);
  const Sought sought(hashes);
  std::vector<std::uint64_t> starts{0};
  const ParallelPlan& plan = CurrentParallelPlan();
  if (const unsigned threads = ParallelThreads(plan); threads > 1 && size >= plan.least) {
    SizedFile file(fd, size);
    starts = LineRegionStarts(file, 0, size, threads);
  }
  std::vector<Region> regions(starts.size());
  for (std::size_t k = 0; k < regions.size(); ++k) {
    regions[k].begin = starts[k];
    regions[k].end = k + 1 < starts.size() ? starts[k + 1] : size;
  }
  RunOnThreads(static_cast<unsigned>(regions.size()), [&](unsigned k) {
    try {
      ScanRegion(fd, sought, regions[k]);
    } catch (...) {
      // A fault, an end request or no memory: the region is read again below, on this thread.
      regions[k].done = false;
    }
  });
  std::int64_t before = 0;
  for (Region& region : regions) {
    if (!region.done) {
      const Region fresh{.begin = region.begin, .end = region.end, .found = {}};
      region = fresh;
      ScanRegion(fd, sought, region);
    }
    for (const auto& [index, line] : region.found) {
      if (out.first_lines[index] == 0) out.first_lines[index] = before + line;
    }
    before += region.lines;
    out.bare_line_feeds |= region.bare_line_feeds;
    out.last_line_open = region.last_line_open;
    out.data_end = region.data_end;
    if (region.data_end < region.end) break;  // at a 1Ah
  }
  out.lines = before;
  return out;
}

}  // namespace tavex
