// Arbitrary bytes through ReadFileLine, ReadFields and SkipFileLines. The first bytes choose
// the operations; the rest is the file. Each input is read twice, in one large block and in
// blocks of one byte, and both readings must agree on every value and on where they stop.
// The one-byte reading counts the lines of SkipFileLines with EndOfFile and ReadFileLine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/data_files.h"

namespace {

constexpr std::size_t kOps = 8;

struct Outcome {
  std::vector<std::string> values;
  int error = 0;
  bool operator==(const Outcome&) const = default;
};

std::string Show(float value) {
  return std::to_string(value);
}

Outcome Read(const std::uint8_t* ops, const std::string& bytes, std::size_t block, bool line_loop) {
  Outcome out;
  tavex::OpenInputSource(tavex::MemorySource(bytes), 1, block);
  try {
    for (int round = 0; round < 1000; ++round) {
      const std::uint8_t op = ops[round % kOps];
      tavex::Text a, b;
      float x = 0, y = 0;
      switch (op % 6) {
        case 0:
          tavex::ReadFileLine(1, a);
          out.values.push_back(a);
          break;
        case 1:
          tavex::ReadFields(1, {&a});
          out.values.push_back(a);
          break;
        case 2:
          tavex::ReadFields(1, {&x});
          out.values.push_back(Show(x));
          break;
        case 3:
          tavex::ReadFields(1, {&a, &x, &b, &y});
          out.values.insert(out.values.end(), {a, Show(x), b, Show(y)});
          break;
        case 4:
          out.values.push_back(tavex::EndOfFile(1) ? "end" : "more");
          break;
        case 5: {
          long lines = 0;
          if (line_loop) {
            for (; !tavex::EndOfFile(1); ++lines) tavex::ReadFileLine(1, a);
          } else {
            lines = static_cast<long>(tavex::SkipFileLines(1));
          }
          out.values.push_back(std::to_string(lines));
          break;
        }
      }
      for (const auto& v : out.values) {
        if (v.size() > tavex::kMaxTextLength) std::abort();
      }
    }
  } catch (const tavex::ProgramEnd& end) {
    out.error = end.code;
  }
  tavex::CloseFile(1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kOps) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + kOps, size - kOps);
  const Outcome whole = Read(data, bytes, tavex::kFileBlockSize, false);
  const Outcome bytewise = Read(data, bytes, 1, true);
  if (!(whole == bytewise)) std::abort();
  for (const auto& v : whole.values) {
    // NUL never reaches a value, and the data ends before any Ctrl-Z.
    for (const char c : v) {
      if (c == '\0' || c == '\x1A') std::abort();
    }
  }
  return 0;
}
