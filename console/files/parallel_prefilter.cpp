#include "console/files/parallel_prefilter.h"

#include <sched.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "console/base/spread_thread.h"
#include "console/files/data_reader.h"
#include "console/files/scan_kernels.h"

namespace tavex {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr unsigned kMostThreads = 8;  // more only fight over the memory bus
// How far past a region's nominal edge its first CR LF is looked for.
constexpr std::size_t kEdgeWindow = 4096;
constexpr std::size_t kCountPiece = 64 * 1024;
constexpr std::uint64_t kSmallCountRegion = 16u << 20;

}  // namespace

namespace {

unsigned ThreadsUpTo(const ParallelPlan& plan, unsigned most) {
  if (plan.threads != 0) return plan.threads;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::min<unsigned>(static_cast<unsigned>(CPU_COUNT(&set)), most);
}

}  // namespace

unsigned ParallelThreads(const ParallelPlan& plan) {
  return ThreadsUpTo(plan, kMostThreads);
}

namespace {

// Reads n bytes at offset, or fewer only at the end of the data; -1 on a fault.
long ReadFully(ByteSource& source, std::uint64_t offset, std::uint8_t* into, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const long part = source.ReadAt(offset + got, into + got, n - got);
    if (part < 0) return -1;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<long>(got);
}

// The offset right after the first CR LF whose LF lies at or after `at` (at > 0), or 0 when
// there is none near it.
std::uint64_t LineStartFrom(ByteSource& source, std::uint64_t at, std::uint8_t* buffer) {
  const long got = ReadFully(source, at - 1, buffer, kEdgeWindow);
  for (long i = 1; i < got; ++i) {
    if (buffer[i] == kLf && buffer[i - 1] == kCr) return at + static_cast<std::uint64_t>(i);
  }
  return 0;
}

struct Region {
  struct Mark {
    std::uint64_t end;
    std::int64_t records;  // from the region's start
  };
  std::uint64_t begin = 0, end = 0;
  bool edges = false;       // both were found
  std::vector<Mark> marks;  // after each proven piece
  bool whole = false;       // proven up to its end
};

void ProveRegion(ByteSource& source, std::uint64_t nominal_begin, std::uint64_t nominal_end,
                 bool first, bool last, std::size_t piece, const RecordQuery& query,
                 Region& region) noexcept {
  try {
    const std::size_t size = std::max(piece, kEdgeWindow) + kScanSlack;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]());
    region.begin = first ? nominal_begin : LineStartFrom(source, nominal_begin, buffer.get());
    region.end = last ? nominal_end : LineStartFrom(source, nominal_end, buffer.get());
    if ((!first && region.begin == 0) || (!last && region.end == 0) || region.end < region.begin) {
      return;
    }
    region.edges = true;
    region.marks.reserve((region.end - region.begin) / piece + 2);
    std::uint64_t at = region.begin;
    std::int64_t records = 0;
    while (at < region.end) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece, region.end - at));
      if (ReadFully(source, at, buffer.get(), want) != static_cast<long>(want)) return;
      const ProvenRun run = ProveUnmatchedRecords(buffer.get(), buffer.get() + want,
                                                  std::numeric_limits<std::int64_t>::max(), query);
      if (run.bytes == 0) return;
      at += run.bytes;
      records += run.records;
      region.marks.push_back({at, records});
      if (!run.ran_out) return;
    }
    region.whole = true;
  } catch (...) {
    // Out of memory: the region is left unproven, and the reader goes on by itself.
    region.whole = false;
  }
}

// The offset right after the first CR LF at or after `at` (at > 1) whose CR ends a line
// wherever the line began: one not right after an LF, which would keep it in its line. 0 when
// there is none near.
std::uint64_t LineEndFrom(ByteSource& source, std::uint64_t at, std::uint8_t* buffer) {
  const long got = ReadFully(source, at - 2, buffer, kEdgeWindow);
  for (long i = 2; i < got; ++i) {
    if (buffer[i] == kLf && buffer[i - 1] == kCr && buffer[i - 2] != kLf) {
      return at + static_cast<std::uint64_t>(i) - 1;
    }
  }
  return 0;
}

// The bytes [begin, end) of a source, read at their offsets.
class RegionSource : public ByteSource {
 public:
  RegionSource(ByteSource& file, std::uint64_t begin, std::uint64_t end)
      : file_(file), at_(begin), end_(end) {}
  std::size_t Read(std::uint8_t* into, std::size_t n) override {
    const long got =
        file_.ReadAt(at_, into, static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - at_)));
    if (got <= 0) {
      failed_ = got < 0;
      return 0;
    }
    at_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
  bool failed() const { return failed_; }

 private:
  ByteSource& file_;
  std::uint64_t at_, end_;
  bool failed_ = false;
};

struct LineRegion {
  std::uint64_t begin = 0, end = 0;
  std::int64_t lines = 0;
  bool whole = false;  // counted to its end, which is a line's
  LinesProven proven;  // from its begin
};

void CountRegion(ByteSource& source, std::uint64_t nominal_begin, std::uint64_t nominal_end,
                 bool first, bool last, std::size_t piece, std::size_t limit, bool prove,
                 LineRegion& region) noexcept {
  try {
    std::uint8_t edge[kEdgeWindow];
    region.begin = first ? nominal_begin : LineEndFrom(source, nominal_begin, edge);
    region.end = last ? nominal_end : LineEndFrom(source, nominal_end, edge);
    if ((!first && region.begin == 0) || (!last && region.end == 0) || region.end < region.begin) {
      return;
    }
    RegionSource bytes(source, region.begin, region.end);
    DataReader reader(bytes, piece, limit);
    region.lines = reader.SkipLines(prove ? &region.proven : nullptr);
    // Short of the end where a 1Ah ended the data.
    region.whole = !bytes.failed() && reader.position() == region.end - region.begin;
  } catch (...) {
    // A line too long, or out of memory: the reader meets it in its turn.
    region.whole = false;
  }
}

}  // namespace

unsigned RunOnThreads(unsigned threads, const std::function<void(unsigned)>& work) {
  std::vector<SpreadThread> workers;
  try {
    for (unsigned k = 1; k < threads; ++k) workers.emplace_back([&work, k] { work(k); });
  } catch (...) {
  }
  work(0);
  for (SpreadThread& worker : workers) worker.join();
  return static_cast<unsigned>(workers.size()) + 1;
}

namespace {

// Works on [start, size) cut into `threads` equal regions, each on a thread of its own
// (k, its nominal begin and end); how many ran, none where a region would be no wider than
// the window its edge is looked for in.
unsigned RunOnRegions(unsigned threads, std::uint64_t start, std::uint64_t size,
                      const std::function<void(unsigned, std::uint64_t, std::uint64_t)>& work) {
  const std::uint64_t share = (size - start) / threads;
  if (share <= kEdgeWindow) return 0;
  return RunOnThreads(threads, [&](unsigned k) {
    work(k, start + k * share, k + 1 == threads ? size : start + (k + 1) * share);
  });
}

}  // namespace

std::vector<std::uint64_t> LineRegionStarts(ByteSource& source, std::uint64_t start,
                                            std::uint64_t size, unsigned regions) {
  std::vector<std::uint64_t> starts{start};
  if (regions < 2 || size <= start) return starts;
  const std::uint64_t share = (size - start) / regions;
  if (share <= kEdgeWindow) return starts;
  std::uint8_t edge[kEdgeWindow];
  for (unsigned k = 1; k < regions; ++k) {
    const std::uint64_t at = LineEndFrom(source, start + k * share, edge);
    if (at > starts.back() && at < size) starts.push_back(at);
  }
  return starts;
}

ParallelRun CountLinesInParallel(ByteSource& source, std::uint64_t start, std::size_t limit,
                                 LinesProven* proven) {
  ParallelRun run{start, 0};
  if (proven != nullptr) *proven = {start, 0};
  const ParallelPlan& plan = CurrentParallelPlan();
  const std::uint64_t size = source.SizeNow();
  if (size <= start || size - start < plan.least || plan.piece == 0) return run;
  // A thread for each `least` bytes at most: on a file of a few times that, a thread's start
  // and its buffer cost more than its share of the count saves.
  const unsigned threads = static_cast<unsigned>(std::min<std::uint64_t>(
      ThreadsUpTo(plan, kMostThreads), (size - start) / std::max<std::uint64_t>(plan.least, 1)));
  if (threads < 2) return run;
  // Small regions are read in smaller pieces than a proof's: each thread's buffer is new
  // memory, whose pages cost more than the reads that larger pieces save on a few megabytes.
  const bool small = (size - start) / threads < kSmallCountRegion;
  const std::size_t piece = small ? std::min<std::size_t>(plan.piece, kCountPiece) : plan.piece;
  std::vector<LineRegion> regions(threads);
  const unsigned started =
      RunOnRegions(threads, start, size, [&](unsigned k, std::uint64_t begin, std::uint64_t end) {
        CountRegion(source, begin, end, k == 0, k + 1 == threads, piece, limit, proven != nullptr,
                    regions[k]);
      });
  // The last region's count takes a last line without its line end as the reader does.
  bool proof_joined = proven != nullptr;
  for (unsigned k = 0; k < started; ++k) {
    const LineRegion& region = regions[k];
    if (!region.whole || region.begin != run.end) break;
    run = {region.end, run.records + region.lines};
    if (proof_joined) {
      *proven = {region.begin + region.proven.end, proven->records + region.proven.records};
      proof_joined = proven->end == region.end;
    }
  }
  return run;
}

ParallelPlan& CurrentParallelPlan() {
  static ParallelPlan plan;
  return plan;
}

ParallelRun ProveUnmatchedInParallel(ByteSource& source, std::uint64_t start, std::int64_t limit,
                                     const RecordQuery& query) {
  ParallelRun run{start, 0};
  const ParallelPlan& plan = CurrentParallelPlan();
  const std::uint64_t size = source.SizeNow();
  const unsigned threads = ParallelThreads(plan);
  if (threads < 2 || limit <= 0 || size <= start || size - start < plan.least || plan.piece == 0) {
    return run;
  }
  std::vector<Region> regions(threads);
  const unsigned started =
      RunOnRegions(threads, start, size, [&](unsigned k, std::uint64_t begin, std::uint64_t end) {
        ProveRegion(source, begin, end, k == 0, k + 1 == threads, plan.piece, query, regions[k]);
      });

  std::int64_t before = 0;  // the records of the regions joined so far
  for (unsigned k = 0; k < started; ++k) {
    const Region& region = regions[k];
    if (!region.edges || region.begin != run.end) break;
    for (const Region::Mark& mark : region.marks) {
      if (mark.records > limit - before) return run;
      run = {mark.end, before + mark.records};
    }
    if (!region.whole) break;
    before = run.records;
  }
  return run;
}

}  // namespace tavex
