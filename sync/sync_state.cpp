#include "sync/sync_state.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "console/base/whole_files.h"

namespace tavex {

namespace {

constexpr std::string_view kHeader = "TAVEX sync state 1";
constexpr char kHex[] = "0123456789abcdef";

// Fields may hold any byte but CR, LF and NUL; tabs and the escape itself are written in hex
// too, so every contact is one line of tab-separated columns.
std::string Escape(const Text& field) {
  std::string out;
  for (const char c : field) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '%' || u == 0x7F) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void Bad(int line, const std::string& what) {
  throw std::runtime_error(std::string(kSyncStateFileName) + " line " + std::to_string(line) +
                           ": " + what);
}

Text Unescape(std::string_view s, int line) {
  Text out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) Bad(line, "a broken % escape");
    const int hi = HexDigit(s[i + 1]);
    const int lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) Bad(line, "a broken % escape");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::vector<std::string_view> Columns(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

template <typename Number>
Number NumberOf(std::string_view s, int base, int line) {
  if (s.empty() || s.size() > 20) Bad(line, "a number is missing");
  std::uint64_t value = 0;
  bool negative = false;
  std::size_t i = 0;
  if (base == 10 && s[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i == s.size()) Bad(line, "a number is missing");
  for (; i < s.size(); ++i) {
    const int d = base == 16 ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) Bad(line, "not a number: " + std::string(s));
    value = value * base + d;
  }
  return negative ? static_cast<Number>(-static_cast<std::int64_t>(value))
                  : static_cast<Number>(value);
}

}  // namespace

std::uint64_t CardHash(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string WriteSyncState(const SyncState& state) {
  std::string out(kHeader);
  out += "\nbook\t";
  out += Escape(state.book);
  out += '\n';
  for (const SyncedContact& c : state.contacts) {
    char hash[17];
    for (int i = 0; i < 16; ++i) hash[i] = kHex[(c.card >> (60 - 4 * i)) & 15];
    hash[16] = '\0';
    out += "card\t" + Escape(c.file) + "\t" + hash + "\t" + std::to_string(c.line);
    for (int i = 0; i < kFieldCount; ++i) {
      out += '\t';
      out += Escape(FieldOf(c.record, i));
    }
    out += '\n';
  }
  return out;
}

SyncState ReadSyncState(std::string_view bytes) {
  SyncState state;
  int number = 0;
  std::size_t at = 0;
  bool header = false;
  while (at < bytes.size()) {
    const std::size_t nl = bytes.find('\n', at);
    if (nl == std::string_view::npos) Bad(number + 1, "the file ends inside a line");
    const std::string_view line = bytes.substr(at, nl - at);
    at = nl + 1;
    ++number;
    if (!header) {
      if (line != kHeader) Bad(number, "not a TAVEX sync state");
      header = true;
      continue;
    }
    const auto columns = Columns(line);
    if (columns[0] == "book" && columns.size() == 2) {
      state.book = Unescape(columns[1], number);
    } else if (columns[0] == "card" && columns.size() == 4 + kFieldCount) {
      SyncedContact c;
      c.file = Unescape(columns[1], number);
      if (c.file.empty() || c.file.find('/') != std::string::npos) Bad(number, "a bad file name");
      if (columns[2].size() != 16) Bad(number, "a bad card hash");
      c.card = NumberOf<std::uint64_t>(columns[2], 16, number);
      c.line = NumberOf<int>(columns[3], 10, number);
      for (int i = 0; i < kFieldCount; ++i) FieldOf(c.record, i) = Unescape(columns[4 + i], number);
      state.contacts.push_back(std::move(c));
    } else {
      Bad(number, "an unknown line");
    }
  }
  if (!header) Bad(1, "not a TAVEX sync state");
  return state;
}

std::optional<SyncState> LoadSyncState(const std::string& dir) {
  const std::string path = dir + "/" + kSyncStateFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ReadSyncState(bytes);
}

void SaveSyncState(const std::string& dir, const SyncState& state) {
  const std::string path = dir + "/" + kSyncStateFileName;
  const int err = ReplaceFileWith(path, path + ".new", WriteSyncState(state));
  if (err != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
}

}  // namespace tavex
