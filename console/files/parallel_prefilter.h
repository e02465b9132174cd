// The record prefilter over the rest of a regular file on several threads: the bytes are cut
// into regions at CR LF line ends, each region is proven on a thread of its own from reads
// of its own, and the regions are joined in order for as long as each was proven to its end.
// The join is exactly the run one thread would prove: a region proven whole ends with a
// record that ends at its CR LF, so the next one starts where a field starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/files/data_reader.h"
#include "console/files/record_prefilter.h"

namespace tavex {

struct ParallelPlan {
  unsigned threads = 0;            // 0: as many as the processors the program may run on, up to 8
  std::size_t piece = 256 * 1024;  // the bytes a thread reads and proves at a time
  std::uint64_t least = 4u << 20;  // fewer bytes left than this go on one thread
  // A search that has proven this much on one thread since the threads last ran is in a long
  // run without the text, where they pay for themselves; one that keeps finding it never
  // starts them.
  std::size_t alone_first = 128 * 1024;
  // The start-up count proves the records of a file this large as it counts them (on more
  // than one processor), so that a listing asked for the moment the menu shows need not wait
  // for a proof made at the menu (10M records: about 35 ms). The proof costs about three
  // times the count a byte, so smaller files, whose proof at the menu is quick, are only
  // counted.
  std::uint64_t proven_with_count = std::uint64_t{128} << 20;
};

// What the file's searches and counts use; tests change it to reach the joins with little data.
ParallelPlan& CurrentParallelPlan();

// How many threads the plan runs.
unsigned ParallelThreads(const ParallelPlan& plan);

struct ParallelRun {
  std::uint64_t end = 0;     // the offset after the last record proven
  std::int64_t records = 0;  // how many, at most the limit; 0 when nothing was proven
};

// From `start`, where a field starts with nothing of the reading rule left over, at most
// `limit` records of the source (which ReadsAt) proven as ProveUnmatchedRecords proves them.
// A fault in a read only stops the proof there: the reader meets it again in order.
ParallelRun ProveUnmatchedInParallel(ByteSource& source, std::uint64_t start, std::int64_t limit,
                                     const RecordQuery& query);

// Where [start, size) of the source (which ReadsAt) is cut into about `regions` parts, each
// beginning a line with nothing of the reading rule left over: right after the first CR LF
// past each even share whose CR ends a line wherever the line began. A cut with no such line
// end near its share is left out. The starts, from `start` on, in order.
std::vector<std::uint64_t> LineRegionStarts(ByteSource& source, std::uint64_t start,
                                            std::uint64_t size, unsigned regions);

// Runs work(0) here and work(1) .. work(threads - 1) on threads of their own, and waits for all;
// the number of parts worked, from 0: when no more threads can be started, those started are
// waited for and the rest is left to the caller. `work` must not throw.
unsigned RunOnThreads(unsigned threads, const std::function<void(unsigned)>& work);

// The line count the same way: from `start`, where a line starts with nothing of the reading
// rule left over, the lines of regions cut after CR LF line ends and counted each by a reader
// of its own (lines of at most `limit` bytes), joined in order up to the first region that a
// 1Ah, a line too long or a fault in a read ends early; the reader counts from there on.
// With `proven`, each region also proves its lines (DataReader::SkipLines), and the proofs
// are joined from `start` for as long as each region's reached its end.
ParallelRun CountLinesInParallel(ByteSource& source, std::uint64_t start, std::size_t limit,
                                 LinesProven* proven = nullptr);

}  // namespace tavex
