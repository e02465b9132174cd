#include "printers/cups/pcl_jobs.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "console/screen/cp437.h"

namespace tavex {

namespace {

constexpr char kEsc = 0x1B;
// An IPP name attribute holds at most this many bytes.
constexpr std::size_t kTitleLimit = 255;

bool Introducer(unsigned char c) {
  return c >= 33 && c <= 47;
}
bool GroupOrParameter(unsigned char c) {
  return c >= 96 && c <= 126;
}
bool Terminator(unsigned char c) {
  return c >= 64 && c <= 94;
}
bool ValueChar(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ' ';
}

// Skips the printer command that starts at job[i] (an ESC); returns the index after it.
// A command that carries data (ESC * b 12 W, ESC & p 3 X) takes its data bytes with it.
std::size_t SkipCommand(std::string_view job, std::size_t i) {
  ++i;
  if (i >= job.size()) return i;
  const auto introducer = static_cast<unsigned char>(job[i++]);
  if (!Introducer(introducer)) return i;  // a two-character command
  unsigned char group = 0;
  if (i < job.size() && GroupOrParameter(static_cast<unsigned char>(job[i]))) {
    group = static_cast<unsigned char>(job[i++]);
  }
  for (;;) {
    std::size_t value = 0;
    while (i < job.size() && ValueChar(static_cast<unsigned char>(job[i]))) {
      const char c = job[i++];
      if (c >= '0' && c <= '9' && value < job.size()) value = value * 10 + (c - '0');
    }
    if (i >= job.size()) return i;
    const auto parameter = static_cast<unsigned char>(job[i]);
    if (GroupOrParameter(parameter)) {
      ++i;
      continue;
    }
    if (!Terminator(parameter)) return i;  // not a command after all; the byte is text
    ++i;
    const bool carries_data =
        parameter == 'W' || (introducer == '&' && group == 'p' && parameter == 'X');
    if (carries_data) i += value < job.size() - i ? value : job.size() - i;
    return i;
  }
}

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
    if (escape_) {
      escape_ = false;
      if (b == 'E') {
        if (content_) reset_ = true;
        continue;
      }
      content_ = true;
      escape_ = b == kEsc;
      continue;
    }
    if (b == kEsc) {
      escape_ = true;
    } else if (b != '\r' && b != '\n') {
      content_ = true;
    }
  }
  return done;
}

std::string PclJobSplitter::TakeRest() {
  std::string rest;
  if (content_ || escape_) rest.swap(job_);
  job_.clear();
  escape_ = content_ = reset_ = false;
  return rest;
}

void PclJobSplitter::Finish(std::vector<std::string>& done) {
  done.push_back(std::move(job_));
  job_.clear();
  escape_ = content_ = reset_ = false;
}

std::string JobTitle(std::string_view job) {
  std::string line;
  std::size_t i = 0;
  while (i <= job.size()) {
    const bool end = i == job.size() || job[i] == '\r' || job[i] == '\n';
    if (end) {
      const std::string_view text = TrimBlanks(line);
      if (!text.empty()) return AsUtf8(text);
      line.clear();
      ++i;
      continue;
    }
    if (job[i] == kEsc) {
      i = SkipCommand(job, i);
      continue;
    }
    if (static_cast<unsigned char>(job[i]) >= 0x20) line += job[i];
    ++i;
  }
  return "envelope";
}

}  // namespace tavex
