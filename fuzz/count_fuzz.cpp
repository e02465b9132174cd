// SkipFileLines over files that are mostly CR LF lines, where the count takes whole runs of
// them at once, against the loop of EndOfFile and ReadFileLine in blocks of one byte. The
// first bytes choose the lines' length, how many there are and the count's block size; each
// following group of four puts one byte at a place in them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/base/fatal.h"
#include "console/files/data_files.h"

namespace {

struct Tally {
  long lines = 0;
  int error = 0;
};

Tally Count(const std::string& bytes, std::size_t block, bool line_loop) {
  Tally t;
  tavex::OpenInputSource(tavex::MemorySource(bytes), 1, block);
  try {
    if (line_loop) {
      tavex::Text line;
      for (; !tavex::EndOfFile(1); ++t.lines) tavex::ReadFileLine(1, line);
    } else {
      t.lines = static_cast<long>(tavex::SkipFileLines(1));
    }
  } catch (const tavex::ProgramEnd& end) {
    t.error = end.code;
    t.lines = 0;  // a count that fails gives no number
  }
  tavex::CloseFile(1);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t length = data[0];
  const std::size_t lines = (data[1] | (data[2] & 0x7F) << 8) % (100000 / (length + 2) + 1);
  constexpr std::size_t kBlocks[] = {4096, 4097, 8191, tavex::kFileBlockSize};
  const std::size_t block = kBlocks[data[3] % 4];
  std::string bytes;
  for (std::size_t i = 0; i < lines; ++i) bytes += std::string(length, 'x') + "\r\n";
  if (bytes.empty()) return 0;
  // The bytes the reading rules care about, most of the time; any byte otherwise.
  static constexpr char kOdd[] = {'\r', '\n', '\0', '\x1A', 'x'};
  for (std::size_t i = 4; i + 4 <= size; i += 4) {
    const std::size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % bytes.size();
    const std::uint8_t b = data[i + 3];
    bytes[at] = b < 200 ? kOdd[b % sizeof kOdd] : static_cast<char>(b);
  }
  const Tally skipped = Count(bytes, block, false);
  const Tally looped = Count(bytes, 1, true);
  if (skipped.lines != looped.lines || skipped.error != looped.error) std::abort();
  return 0;
}
