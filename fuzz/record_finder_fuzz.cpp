// Arbitrary bytes as a names.dat searched for records, on one thread or in regions on the
// number of threads the first byte gives: each record sought (the file's own records, some of
// them with a blank or a quote added to the name) must be found at the first line that the
// parser of the whole file reads as it, and the file's facts must be the parser's.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/files/parallel_prefilter.h"
#include "names/names_parser.h"
#include "names/record_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const tavex::NamesFile whole = tavex::ParseNames(bytes);
  std::vector<tavex::NameRecord> sought;
  for (const tavex::NamesLine& line : whole.lines) {
    if (!line.IsRecord() || sought.size() >= 16) continue;
    sought.push_back(line.Record());
    tavex::NameRecord other = line.Record();
    other.name += sought.size() % 2 == 0 ? " " : "\"";
    sought.push_back(other);
  }
  std::vector<std::int64_t> expected(sought.size(), 0);
  for (const tavex::NamesLine& line : whole.lines) {
    if (!line.IsRecord()) continue;
    const std::string key = tavex::RecordKey(line.Record());
    for (std::size_t i = 0; i < sought.size(); ++i) {
      if (expected[i] == 0 && tavex::RecordKey(sought[i]) == key) expected[i] = line.number;
    }
  }

  const int fd = memfd_create("names.dat", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  tavex::CurrentParallelPlan() = {1u + data[0] % 4, 4096, 0, 0};
  const tavex::FoundRecords found =
      tavex::FindRecords(fd, bytes.size(), sought.size(),
                         [&](std::size_t i) -> const tavex::NameRecord& { return sought[i]; });
  close(fd);
  if (found.first_lines != expected ||
      found.lines != static_cast<std::int64_t>(whole.lines.size()) ||
      found.data_end != whole.data_end || found.bare_line_feeds != whole.HasBareLineFeeds() ||
      found.last_line_open != whole.LastLineOpen()) {
    std::abort();
  }
  return 0;
}
