#include "exchange/contact_writers.h"

#include <cstdint>

#include "exchange/cp437_conversion.h"

namespace tavex {

namespace {

std::string CsvCell(const std::string& text) {
  const bool quote = text.find_first_of(",\";\t\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Content lines are folded at 75 bytes, never inside a UTF-8 sequence.
void AppendFolded(std::string& out, const std::string& line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool continuation = (static_cast<std::uint8_t>(line[i]) & 0xC0) == 0x80;
    if (width >= 75 && !continuation) {
      out += "\r\n ";
      width = 1;
    }
    out += line[i];
    ++width;
  }
  out += "\r\n";
}

}  // namespace

std::string WriteCsv(const std::vector<RecordFields>& records) {
  std::string out = "\xEF\xBB\xBFName,Address 1,Address 2,Address 3,Address 4\r\n";
  for (const RecordFields& r : records) {
    for (int i = 0; i < 5; ++i) {
      if (i > 0) out += ',';
      out += CsvCell(Cp437ToUtf8(r[i]));
    }
    out += "\r\n";
  }
  return out;
}

std::string WriteVCards(const std::vector<RecordFields>& records) {
  std::string out;
  for (const RecordFields& r : records) {
    std::array<std::string, 5> f;
    for (int i = 0; i < 5; ++i) f[i] = Escape(Cp437ToUtf8(r[i]));
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    AppendFolded(out, "FN:" + f[0]);
    AppendFolded(out, "N:" + f[0] + ";;;;");
    if (!(r[1].empty() && r[2].empty() && r[3].empty() && r[4].empty())) {
      // The parts for programs that file addresses by part; the lines exactly, in LABEL.
      AppendFolded(out, "ADR;TYPE=postal:;" + f[2] + ";" + f[1] + ";" + f[3] + ";;;" + f[4]);
      AppendFolded(out, "LABEL;TYPE=postal:" + f[1] + "\\n" + f[2] + "\\n" + f[3] + "\\n" + f[4]);
    }
    out += "END:VCARD\r\n";
  }
  return out;
}

}  // namespace tavex
