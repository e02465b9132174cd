// Any bytes through the printer channel of a cups: target: cut into jobs in one piece and in
// pieces of the size the first byte says, both cuts must agree, no byte may be lost or made up,
// and every job's name must be UTF-8 of 1 to 255 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "printing/cups/pcl_jobs.h"

namespace {

struct Cut {
  std::vector<std::string> jobs;
  std::string rest;
  bool operator==(const Cut&) const = default;
};

Cut CutInto(std::string_view bytes, std::size_t piece) {
  tavex::PclJobSplitter splitter;
  Cut cut;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    for (std::string& job : splitter.Add(bytes.substr(i, piece))) cut.jobs.push_back(job);
  }
  cut.rest = splitter.TakeRest();
  return cut;
}

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t n = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Cut whole = CutInto(bytes, bytes.size() + 1);
  if (CutInto(bytes, piece) != whole) std::abort();

  std::string joined;
  for (const std::string& job : whole.jobs) joined += job;
  joined += whole.rest;
  // Only a rest of line ends and resets may be left out, and only at the end.
  if (bytes.substr(0, joined.size()) != joined) std::abort();
  for (const char c : bytes.substr(joined.size())) {
    if (c != '\r' && c != '\n' && c != 0x1B && c != 'E') std::abort();
  }
  for (const std::string& job : whole.jobs) {
    const std::string title = tavex::JobTitle(job);
    if (title.empty() || title.size() > 255 || !ValidUtf8(title)) std::abort();
  }
  return 0;
}
