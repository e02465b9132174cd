#include "names/record_finder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/files/data_files.h"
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

std::uint64_t Hash(std::string_view s) {
  return std::hash<std::string_view>()(s);
}

// Four bytes of a trimmed name's hash, all a caller keeps of each name: it only chooses the
// filter's bits, and what the filter lets through is compared whole.
std::uint32_t NameHash(std::string_view trimmed) {
  const std::uint64_t h = Hash(trimmed);
  return static_cast<std::uint32_t>(h ^ h >> 32);
}

// Where the regions note the first line of each record found, one slot a record shared by all
// of them: the region's number above its own line number, so that the least is the first
// line in the file, and regions are folded in by taking the least as they find each line.
// 0 while none is found.
constexpr int kLineBits = 47;
constexpr unsigned kMostRegions = 1u << 15;

struct Found {
  std::vector<std::int64_t>& first;
  std::int64_t region = 0;

  void Note(std::size_t index, std::int64_t line) const {
    const std::int64_t mark = region << kLineBits | line;
    std::atomic_ref<std::int64_t> slot(first[index]);
    std::int64_t now = slot.load(std::memory_order_relaxed);
    while ((now == 0 || mark < now) &&
           !slot.compare_exchange_weak(now, mark, std::memory_order_relaxed)) {
    }
  }
};

// Whether a line's key is the record of an index, once their hashes agree.
using SameKey = std::function<bool(std::size_t index, const std::string& key)>;

// The records sought, made once and then only read, so that the threads share them. They are
// kept in the caller's own entries, sorted by their key's hash, each name's slot holding the
// entry's index once the name has set its bits in the filter.
class Sought {
 public:
  Sought(std::vector<SoughtRecord>& records, const SameKey* same, FinderTables& tables)
      : records_(records), same_(same), names_(tables.filter), starts_(tables.starts) {
    const std::size_t count = records.size();
    // Four bytes of an index: more records than that would not fit in memory as they are sought.
    if (count > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    std::size_t bits = 4096;
    while (bits < 16 * count) bits *= 2;
    names_.assign(bits / 64, 0);
    mask_ = bits - 1;
    for (std::size_t i = 0; i < count; ++i) {
      for (const std::size_t bit : Bits(records[i].name)) {
        names_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
      records[i].name = static_cast<std::uint32_t>(i);
    }
    std::sort(records.begin(), records.end(),
              [](const SoughtRecord& a, const SoughtRecord& b) { return a.key < b.key; });
    // Where each run of keys of the same top bits begins, a few records a run: the hashes are
    // spread evenly, so a line's key is found in a cache line or two rather than by halving
    // the whole table, which missed the cache at every step.
    int top = 1;
    while (top < 30 && (std::size_t{1} << top) < count / 4) ++top;
    shift_ = 64 - top;
    starts_.resize((std::size_t{1} << top) + 1);
    std::size_t at = 0;
    for (std::size_t run = 0; run < starts_.size(); ++run) {
      while (at < count && (records[at].key >> shift_) < run) ++at;
      starts_[run] = static_cast<std::uint32_t>(at);
    }
  }

  // Whether the raw name field of a proven line may hold the name of one of them: a filter
  // of two bits a name, which lets few others through.
  bool MayBeName(std::string_view raw) const {
    for (const std::size_t bit : Bits(NameHash(Trimmed(raw)))) {
      if ((names_[bit / 64] >> (bit % 64) & 1) == 0) return false;
    }
    return true;
  }

  // Notes line `number` for each record that its fields (read from the line alone, which has
  // `slack` readable bytes behind it) are.
  // `key` is the caller's buffer for the line's key.
  void Look(std::string_view line, std::size_t slack, std::int64_t number, const Found& found,
            std::string& key) const {
    if (records_.empty() || !LineRecordKey(line, slack, key)) return;
    const std::uint64_t hash = Hash(key);
    const std::size_t run = hash >> shift_;
    const SoughtRecord* it = records_.data() + starts_[run];
    const SoughtRecord* const end = records_.data() + starts_[run + 1];
    while (it != end && it->key < hash) ++it;
    // The second hash only where the first is one of theirs.
    std::optional<std::uint32_t> check;
    for (; it != end && it->key == hash; ++it) {
      if (!check) check = RecordCheckHash(key);
      if (it->check == *check && (!same_ || (*same_)(it->name, key))) found.Note(it->name, number);
    }
  }

 private:
  // A name's two bits of the filter, the second from the high half of a multiple of its hash.
  std::array<std::size_t, 2> Bits(std::uint32_t h) const {
    return {h & mask_, static_cast<std::size_t>(h * 0x9e3779b97f4a7c15ull >> 32) & mask_};
  }

  const std::vector<SoughtRecord>& records_;
  const SameKey* same_;
  std::vector<std::uint64_t>& names_;  // bits of the trimmed names
  std::size_t mask_ = 0;
  std::vector<std::uint32_t>& starts_;  // the first record of each run of top bits, and the end
  int shift_ = 63;                      // what leaves a key's top bits
};

// The proven records of `bytes`, `records` of them, each ending in CR LF with no other line
// end, fields parted by commas outside quotes and a quote only at a field's edges: the name
// is up to the first comma, or between the quotes that open the line. Their numbers follow
// `before`.
void LookThrough(std::string_view bytes, std::int64_t records, std::int64_t before,
                 const Sought& sought, const Found& found, std::string& copy, std::string& key) {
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
      sought.Look(std::string_view(copy.data(), length), kScanSlack, before + n, found, key);
    }
    p = lf + 1;
  }
}

struct Region {
  std::uint64_t begin = 0, end = 0;
  std::int64_t lines = 0;
  std::uint64_t data_end = 0;
  bool bare_line_feeds = false;
  bool last_line_open = false;
  bool done = false;
};

// Reads [begin, end) of the file, where a line begins with nothing of the reading rule left
// over, as TAVKEY's stream of the whole file reads those lines.
void ScanRegion(int fd, const Sought& sought, const Found& found, Region& region) {
  std::uint64_t at = region.begin;
  NamesStream stream(
      [&](std::uint8_t* into, std::size_t n) -> std::size_t {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, region.end - at));
        if (n == 0) return 0;
        const long got = ReadFileAt(fd, at, into, n);
        if (got < 0) FatalError(CodeOfErrno(SystemWork::kRead, errno));
        at += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      },
      kBlock);
  std::string proven, copy, key;
  StreamLine line;
  std::int64_t lines = 0;
  for (;;) {
    const std::int64_t passed = stream.SkipRecords(kRunRecords, kAnyRecord, &proven);
    LookThrough(proven, passed, lines, sought, found, copy, key);
    lines += passed;
    if (passed == kRunRecords) continue;
    if (!stream.Next(line)) break;
    lines = line.number;
    sought.Look(line.bytes, kScanSlack, line.number, found, key);
  }
  region.lines = lines;
  region.data_end = region.begin + stream.DataEnd();
  region.bare_line_feeds = stream.BareLineFeeds();
  region.last_line_open = stream.LastLineOpen();
  region.done = true;
}

}  // namespace

std::uint64_t RecordKeyHash(std::string_view key) {
  return Hash(key);
}

// FNV-1a, another function than the key's, so that the two fail apart; folded to four bytes.
std::uint32_t RecordCheckHash(std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return static_cast<std::uint32_t>(h ^ h >> 32);
}

std::uint32_t RecordNameHash(std::string_view name) {
  return NameHash(Trimmed(name));
}

SoughtRecord SoughtRecordOf(const NameRecord& record, std::string& key) {
  key = RecordKey(record);
  return {RecordKeyHash(key), RecordCheckHash(key), RecordNameHash(record.name)};
}

namespace {

FoundRecords Find(int fd, std::uint64_t size, std::vector<SoughtRecord>& records,
                  const SameKey* same, std::vector<std::int64_t> reused, FinderTables* kept) {
  FoundRecords out;
  out.first_lines = std::move(reused);
  out.first_lines.assign(records.size(), 0);
  FinderTables own;
  const Sought sought(records, same, kept ? *kept : own);
  std::vector<std::uint64_t> starts{0};
  const ParallelPlan& plan = CurrentParallelPlan();
  if (const unsigned threads = ParallelThreads(plan); threads > 1 && size >= plan.least) {
    SizedFileSource file(fd, size);
    starts = LineRegionStarts(file, 0, size, std::min(threads, kMostRegions));
  }
  std::vector<Region> regions(starts.size());
  for (std::size_t k = 0; k < regions.size(); ++k) {
    regions[k].begin = starts[k];
    regions[k].end = k + 1 < starts.size() ? starts[k + 1] : size;
  }
  const auto found = [&](std::size_t k) {
    return Found{out.first_lines, static_cast<std::int64_t>(k)};
  };
  RunOnThreads(static_cast<unsigned>(regions.size()), [&](unsigned k) {
    try {
      ScanRegion(fd, sought, found(k), regions[k]);
    } catch (...) {
      // A fault, an end request or no memory: the region is read again below, on this thread.
      regions[k].done = false;
    }
  });
  // The lines before each region read, up to the one that holds a 1Ah.
  std::vector<std::int64_t> before{0};
  for (std::size_t k = 0; k < regions.size(); ++k) {
    Region& region = regions[k];
    if (!region.done) {
      // What it noted before it failed is noted again, and the least is kept all the same.
      region = Region{.begin = region.begin, .end = region.end};
      ScanRegion(fd, sought, found(k), region);
    }
    before.push_back(before.back() + region.lines);
    out.bare_line_feeds |= region.bare_line_feeds;
    out.last_line_open = region.last_line_open;
    out.data_end = region.data_end;
    if (region.data_end < region.end) break;  // at a 1Ah
  }
  constexpr std::int64_t kLineMask = (std::int64_t{1} << kLineBits) - 1;
  const auto read = static_cast<std::int64_t>(before.size() - 1);
  for (std::int64_t& first : out.first_lines) {
    if (first == 0) continue;
    const std::int64_t region = first >> kLineBits;
    // Found only past a 1Ah: not a line of the data.
    first = region < read ? before[static_cast<std::size_t>(region)] + (first & kLineMask) : 0;
  }
  out.lines = before.back();
  records.clear();
  return out;
}

}  // namespace

FoundRecords FindRecords(int fd, std::uint64_t size, std::size_t count, const RecordAt& record) {
  std::vector<SoughtRecord> records;
  records.reserve(count);
  std::string key;
  for (std::size_t i = 0; i < count; ++i) records.push_back(SoughtRecordOf(record(i), key));
  const SameKey same = [&](std::size_t i, const std::string& line_key) {
    return RecordKey(record(i)) == line_key;
  };
  return Find(fd, size, records, &same, {}, nullptr);
}

FoundRecords FindRecords(int fd, std::uint64_t size, std::vector<SoughtRecord>& sought,
                         std::vector<std::int64_t> reused, FinderTables* tables) {
  return Find(fd, size, sought, nullptr, std::move(reused), tables);
}

}  // namespace tavex
