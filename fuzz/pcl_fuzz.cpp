// Arbitrary bytes through the PCL interpreter, fed whole and again in pieces whose size the
// first byte chooses, once more taking each page as it ends (TakePages). All must give the
// same jobs, pages and notes; every position must be finite, and what is kept must grow no
// faster than the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pcl/interpreter.h"

namespace {

std::vector<tavex::PclJob> Interpret(std::string_view bytes, std::size_t piece,
                                     const tavex::PclSettings& settings, bool take_pages = false) {
  tavex::PclInterpreter interpreter(settings);
  std::vector<tavex::PclJob> jobs;
  std::vector<tavex::PclPage> taken;  // of the job in progress, put back in front of its pages
  const auto drain = [&] {
    for (auto& job : interpreter.TakeJobs()) {
      taken.insert(taken.end(), job.pages.begin(), job.pages.end());
      job.pages = std::move(taken);
      taken.clear();
      jobs.push_back(std::move(job));
    }
    if (!take_pages) return;
    for (auto& page : interpreter.TakePages()) taken.push_back(std::move(page));
  };
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    interpreter.Feed(bytes.substr(i, piece));
    drain();
  }
  interpreter.Finish();
  drain();
  if (!taken.empty()) std::abort();  // pages taken from a job that never ended
  return jobs;
}

bool Same(const std::vector<tavex::PclJob>& a, const std::vector<tavex::PclJob>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t j = 0; j < a.size(); ++j) {
    if (a[j].pages.size() != b[j].pages.size() || a[j].notes.size() != b[j].notes.size() ||
        a[j].cut_off != b[j].cut_off) {
      return false;
    }
    for (std::size_t n = 0; n < a[j].notes.size(); ++n) {
      if (a[j].notes[n].text != b[j].notes[n].text) return false;
    }
    for (std::size_t p = 0; p < a[j].pages.size(); ++p) {
      const auto& ra = a[j].pages[p].runs;
      const auto& rb = b[j].pages[p].runs;
      if (ra.size() != rb.size()) return false;
      for (std::size_t r = 0; r < ra.size(); ++r) {
        if (ra[r].text != rb[r].text || ra[r].x != rb[r].x || ra[r].y != rb[r].y) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  tavex::PclSettings settings;
  settings.skip_blanks_in_values = (data[0] & 0x10) == 0;
  if (data[0] & 0x20) settings.column_width = tavex::PclColumnWidth::kDefaultFontHmi;
  // A printer that keeps Letter, the envelope fed on it either way.
  if (data[0] & 0x40) {
    settings.paper = tavex::FindPaperSize("letter");
    settings.envelope = &tavex::DefaultEnvelope();
    if (data[0] & 0x80) settings.feed = tavex::PclEnvelopeFeed::kEdge;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = Interpret(bytes, bytes.size() + 1, settings);
  const auto pieces = Interpret(bytes, piece, settings);
  if (!Same(whole, pieces)) std::abort();
  if (!Same(whole, Interpret(bytes, piece, settings, true))) std::abort();
  std::size_t kept = 0;
  for (const auto& job : whole) {
    if (job.notes.size() > tavex::PclInterpreter::kMaxNotes + 1) std::abort();
    for (const auto& page : job.pages) {
      for (const auto& run : page.runs) {
        kept += run.chars.size();
        if (!std::isfinite(run.x) || !std::isfinite(run.y) ||
            run.chars.size() != run.char_x.size()) {
          std::abort();
        }
      }
    }
  }
  if (kept > bytes.size()) std::abort();
  return 0;
}
