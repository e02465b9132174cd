// The line count's proof of plain records against the plain reader, over files of records
// with bytes planted in them: the count must be the count without the proof, and every record
// proven one that ReadFields reads as the whole of one line up to its CR LF, the proof ending
// with the last of them. The first bytes choose how many records there are, the threads and
// the block size; each following group of four puts one byte at a place in them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "console/files/data_reader.h"
#include "console/files/parallel_prefilter.h"
#include "console/files/scan_kernels.h"

namespace {

using tavex::DataReader;

// Where the records end that the plain reader reads each as the whole of a CR LF line.
std::vector<std::uint64_t> OneLineRecords(const std::string& bytes) {
  const std::string buffer = bytes + std::string(tavex::kScanSlack, '\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
  DataReader lines(p, bytes.size(), tavex::kScanSlack, tavex::kMaxTextLength);
  DataReader fields(p, bytes.size(), tavex::kScanSlack, tavex::kMaxTextLength);
  std::vector<std::uint64_t> ends;
  while (lines.ReadLine(nullptr)) {
    const std::uint64_t end = lines.position();
    if (end < 2 || bytes.compare(end - 2, 2, "\r\n") != 0) break;
    tavex::Text f[5];
    if (tavex::CatchFatalError([&] { fields.ReadFields({&f[0], &f[1], &f[2], &f[3], &f[4]}); })) {
      break;
    }
    if (fields.position() != end) break;
    ends.push_back(end);
  }
  return ends;
}

std::optional<std::int64_t> Count(const std::string& bytes, std::size_t block,
                                  tavex::LinesProven* proven) {
  std::optional<std::int64_t> lines;
  auto source = tavex::MemorySource(bytes);
  DataReader reader(*source, block, tavex::kMaxTextLength);
  if (tavex::CatchFatalError([&] { lines = reader.SkipLines(proven); })) return std::nullopt;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t records = (data[0] | data[1] << 8) % 3000;
  constexpr std::size_t kBlocks[] = {4096, 8192, 4096 * 3 + 100, tavex::kFileBlockSize};
  const std::size_t block = kBlocks[data[2] % 4];
  const unsigned threads = 1 + (data[2] >> 2) % 4;
  tavex::CurrentParallelPlan() = {threads, std::size_t{4096} * (1 + data[3] % 3), 0, 0};
  std::string bytes;
  for (std::size_t i = 1; i <= records; ++i) {
    const std::string n = std::to_string(i);
    bytes += (i % 3 == 0 ? "\"Smith, " + n + "\"" : "Ann " + n) + ",1 Oak St," +
             (i % 2 == 0 ? "" : "Apt 4") + ",Salem OR " + n + ",USA\r\n";
  }
  if (bytes.empty()) return 0;
  static constexpr char kOdd[] = {'\r', '\n', '\0', '\x1A', '"', ',', ' ', 'x'};
  for (std::size_t i = 4; i + 4 <= size; i += 4) {
    const std::size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % bytes.size();
    const std::uint8_t b = data[i + 3];
    bytes[at] = b < 200 ? kOdd[b % sizeof kOdd] : static_cast<char>(b);
  }
  tavex::LinesProven proven;
  const std::optional<std::int64_t> plain = Count(bytes, block, nullptr);
  const std::optional<std::int64_t> proving = Count(bytes, block, &proven);
  if (plain != proving) std::abort();
  if (plain && proven.records > 0) {
    const std::vector<std::uint64_t> ends = OneLineRecords(bytes);
    if (static_cast<std::size_t>(proven.records) > ends.size()) std::abort();
    if (proven.end != ends[proven.records - 1]) std::abort();
  }
  return 0;
}
