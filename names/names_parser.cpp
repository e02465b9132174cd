#include "names/names_parser.h"

#include <algorithm>
#include <utility>

namespace tavex {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

NameRecord NamesLine::Record() const {
  NameRecord r;
  for (int i = 0; i < kFieldCount && i < static_cast<int>(fields.size()); ++i) {
    FieldOf(r, i) = fields[i];
  }
  return r;
}

Text NamesFile::LineText(const NamesLine& line) const {
  return bytes.substr(line.begin, line.text_end - line.begin);
}

bool NamesFile::HasBareLineFeeds() const {
  for (std::size_t i = 0; i < data_end; ++i) {
    if (bytes[i] == kLf && (i == 0 || bytes[i - 1] != kCr)) return true;
  }
  return false;
}

bool NamesFile::LastLineOpen() const {
  return !lines.empty() && lines.back().text_end == lines.back().end;
}

std::vector<Text> SplitFields(const std::string& s, std::size_t p, std::size_t end) {
  std::vector<Text> fields;
  bool after_comma = false;
  for (;;) {
    while (p < end && s[p] == ' ') ++p;
    if (p == end) {
      // Only an open last line gets here after a comma: once a line end follows it, the
      // reader finds an empty field there.
      if (after_comma) fields.emplace_back();
      break;
    }
    Text value;
    after_comma = false;
    if (s[p] == '"') {
      for (++p; p < end && s[p] != '"'; ++p) {
        if (s[p] != '\0') value += s[p];
      }
      if (p < end) ++p;
      while (p < end && s[p] == ' ') ++p;
      if (p < end && s[p] == ',') {
        ++p;
        after_comma = true;
      } else if (p < end && s[p] == kCr) {
        ++p;
        if (p < end && s[p] == kLf) ++p;
      }
    } else {
      bool after_lf = false;
      while (p < end) {
        const char b = s[p++];
        if (b == ',') {
          after_comma = true;
          break;
        }
        if (b == kCr) {
          if (after_lf) {
            after_lf = false;
            continue;
          }
          if (p < end && s[p] == kLf) ++p;
          break;
        }
        if (b == kLf) {
          after_lf = true;
          continue;
        }
        if (b == '\0') continue;
        after_lf = false;
        value += b;
      }
      std::size_t first = 0;
      while (first < value.size() && (value[first] == ' ' || value[first] == '\t')) ++first;
      value.erase(0, first);
      if (!value.empty() && value.front() == '"') {
        const std::size_t close = value.find('"', 1);
        value = value.substr(1, close == Text::npos ? Text::npos : close - 1);
      } else {
        while (!value.empty() && value.back() == ' ') value.pop_back();
      }
    }
    fields.push_back(std::move(value));
  }
  return fields;
}

NamesFile ParseNames(std::string bytes) {
  NamesFile file;
  file.bytes = std::move(bytes);
  const std::string& s = file.bytes;
  file.data_end = std::min(s.find('\x1A'), s.size());
  const std::size_t end = file.data_end;
  std::size_t p = 0;
  while (p < end) {
    NamesLine line;
    line.number = static_cast<int>(file.lines.size()) + 1;
    line.begin = p;
    line.text_end = end;
    bool after_lf = false;
    while (p < end) {
      const char b = s[p++];
      if (b == kCr) {
        if (after_lf) {
          after_lf = false;
          continue;
        }
        line.text_end = p - 1;
        if (p < end && s[p] == kLf) ++p;
        break;
      }
      if (b == kLf) {
        after_lf = true;
      } else if (b != '\0') {
        after_lf = false;
      }
    }
    line.end = p;
    line.fields = SplitFields(s, line.begin, line.end);
    file.lines.push_back(std::move(line));
  }
  return file;
}

}  // namespace tavex
