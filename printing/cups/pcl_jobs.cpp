#include "printing/cups/pcl_jobs.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "console/base/cp437.h"
#include "pcl/tokenizer.h"

namespace tavex {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// An IPP name attribute holds at most this many bytes.
constexpr std::size_t kTitleLimit = 255;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string AsUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    std::string glyph;
    AppendCp437AsUtf8(static_cast<std::uint8_t>(c), glyph);
    if (out.size() + glyph.size() > kTitleLimit) break;
    out += glyph;
  }
  return out;
}

}  // namespace

std::vector<std::string> PclJobSplitter::Add(std::string_view bytes) {
  std::vector<std::string> done;
  for (const char b : bytes) {
    if (reset_) {
      if (b == '\r' || b == '\n') {
        job_ += b;
        if (b == '\n') Finish(done);
        continue;
      }
      Finish(done);  // the next job began without a line end
    }
    job_ += b;
    const PclToken token = tokens_.Take(static_cast<std::uint8_t>(b));
    switch (token.kind) {
      case PclTokenKind::kEscape:
        break;
      case PclTokenKind::kText:
        if (b != '\r' && b != '\n') content_ = true;
        break;
      case PclTokenKind::kTwoCharacter:
        if (b != 'E') {
          content_ = true;
        } else if (content_) {
          reset_ = true;
        }
        break;
      default:
        content_ = true;
        tokens_.PassData(AnnouncedData(token));
        break;
    }
  }
  return done;
}

std::string PclJobSplitter::TakeRest() {
  std::string rest;
  if (content_ || tokens_.InCommand()) rest.swap(job_);
  job_.clear();
  tokens_.Reset();
  content_ = reset_ = false;
  return rest;
}

void PclJobSplitter::Finish(std::vector<std::string>& done) {
  done.push_back(std::move(job_));
  job_.clear();
  tokens_.Reset();
  content_ = reset_ = false;
}

std::string JobTitle(std::string_view job) {
  PclTokenizer tokens;
  std::string line;
  for (const char c : job) {
    const PclToken token = tokens.Take(static_cast<std::uint8_t>(c));
    const bool text = token.kind == PclTokenKind::kText ||
                      token.kind == PclTokenKind::kNotCommand ||
                      (token.kind == PclTokenKind::kBroken && token.byte != kEsc);
    if (!text) {
      tokens.PassData(AnnouncedData(token));
    } else if (c == '\r' || c == '\n') {
      if (!TrimBlanks(line).empty()) break;
      line.clear();
    } else if (token.byte >= 0x20) {
      line += c;
    }
  }
  // The end of the job ends its last line.
  const std::string_view trimmed = TrimBlanks(line);
  return trimmed.empty() ? "envelope" : AsUtf8(trimmed);
}

}  // namespace tavex
