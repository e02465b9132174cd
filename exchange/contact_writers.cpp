#include "exchange/contact_writers.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "exchange/cp437_conversion.h"
#include "exchange/postal_formats.h"
#include "exchange/text_lines.h"

namespace tavex {

namespace {

// The bytes that make a CSV cell quoted; a table, for every byte of every cell.
constexpr std::array<bool, 256> kQuotedByte = [] {
  std::array<bool, 256> t{};
  for (const char c : std::string_view(",\";\t\r\n")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

void AppendCsvCell(std::string& out, std::string_view text) {
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (std::size_t i = 0; i < text.size() && !quote; ++i) {
    quote = kQuotedByte[static_cast<unsigned char>(text[i])];
  }
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (std::size_t at = 0;;) {
    const std::size_t q = text.find('"', at);
    if (q == std::string_view::npos) {
      out.append(text.data() + at, text.size() - at);
      break;
    }
    out.append(text.data() + at, q + 1 - at);
    out += '"';
    at = q + 1;
  }
  out += '"';
}

void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' && c != ',' && c != ';' && c != '\n') continue;
    out.append(text.data() + at, i - at);
    out += '\\';
    out += c == '\n' ? 'n' : c;
    at = i + 1;
  }
  out.append(text.data() + at, text.size() - at);
}

// A 4.0 LABEL parameter's value, in quotes: RFC 6868's ^' and ^^, and \n for a line break.
void AppendLabelParameter(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '^') {
      out += "^^";
    } else if (c == '"') {
      out += "^'";
    } else {
      out += c;
    }
  }
  out += '"';
}

// Content lines are folded at 75 bytes, never inside a UTF-8 sequence.
void AppendFolded(std::string& out, std::string_view line) {
  std::size_t width = 0;
  std::size_t at = 0;  // of the bytes not yet appended
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool continuation = (static_cast<std::uint8_t>(line[i]) & 0xC0) == 0x80;
    if (width >= 75 && !continuation) {
      out.append(line.data() + at, i - at);
      out += "\r\n ";
      at = i;
      width = 1;
    }
    ++width;
  }
  out.append(line.data() + at, line.size() - at);
  out += "\r\n";
}

bool HasAddress(const RecordView& r) {
  return !(r[1].empty() && r[2].empty() && r[3].empty() && r[4].empty());
}

// Whether the word is `folded` without its dots and commas and the case of A-Z.
bool FoldsTo(std::string_view word, std::string_view folded) {
  std::size_t k = 0;
  for (const char c : word) {
    if (c == '.' || c == ',') continue;
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (k == folded.size() || folded[k] != lower) return false;
    ++k;
  }
  return k == folded.size();
}

bool IsTitle(std::string_view word) {
  for (const char* t :
       {"mr",   "mrs",  "ms", "miss", "mx",   "dr", "prof", "sir",  "dame", "rev",
        "herr", "frau", "m",  "mme",  "mlle", "sr", "sra",  "srta", "pan",  "pani"}) {
    if (FoldsTo(word, t)) return true;
  }
  return false;
}

bool IsSuffix(std::string_view word) {
  for (const char* s : {"jr", "sr", "ii", "iii", "iv", "phd", "md", "esq", "dds", "mba"}) {
    if (FoldsTo(word, s)) return true;
  }
  return false;
}

void JoinWord(std::string& to, std::string_view word) {
  if (!to.empty()) to += ' ';
  to += word;
}

// One line a value: a line break cannot be written.
void AppendAbookValue(std::string& out, std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  for (std::size_t i = b; i < e; ++i) out += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
}

void AppendAbookKey(std::string& out, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  out += key;
  out += '=';
  AppendAbookValue(out, value);
  out += '\n';
}

RecordView ViewOf(const RecordFields& r) {
  return {r[0], r[1], r[2], r[3], r[4]};
}

// Into `n`, whose strings keep their room; `words` is working space.
void SplitNameInto(std::string_view name, PersonName& n, std::vector<std::string_view>& words) {
  n.prefix.clear();
  n.given.clear();
  n.family.clear();
  n.suffix.clear();
  name = TrimBlanks(name);
  if (const std::size_t comma = name.find(',');
      comma != std::string_view::npos && name.find(',', comma + 1) == std::string_view::npos) {
    const std::string_view after = TrimBlanks(name.substr(comma + 1));
    if (!IsSuffix(after)) {
      n.family = TrimBlanks(name.substr(0, comma));
      n.given = after;
      return;
    }
  }
  words.clear();
  for (std::size_t b = 0; b < name.size();) {
    const std::size_t e = std::min(name.find(' ', b), name.size());
    if (e > b) words.push_back(name.substr(b, e - b));
    b = e + 1;
  }
  std::size_t first = 0, last = words.size();
  while (first + 1 < last && IsTitle(words[first])) JoinWord(n.prefix, words[first++]);
  std::size_t suffixes = last;
  while (suffixes > first + 1 && IsSuffix(words[suffixes - 1])) --suffixes;
  for (std::size_t i = suffixes; i < last; ++i) JoinWord(n.suffix, words[i]);
  const bool any_suffix = suffixes < last;
  last = suffixes;
  // A trailing comma of "Smith Jr." style names stays with the family name's word.
  if (last > first) n.family = words[last - 1];
  if (!n.family.empty() && n.family.back() == ',' && any_suffix) n.family.pop_back();
  for (std::size_t i = first; i + 1 < last; ++i) JoinWord(n.given, words[i]);
}

}  // namespace

PersonName SplitName(std::string_view name) {
  PersonName n;
  std::vector<std::string_view> words;
  SplitNameInto(name, n, words);
  return n;
}

std::string CsvHeader(CsvColumns columns) {
  std::string out = "\xEF\xBB\xBF";
  if (columns == CsvColumns::kGoogle) {
    out +=
        "Name,Given Name,Family Name,Name Prefix,Name Suffix,Address 1 - Type,"
        "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,"
        "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
        "Address 1 - Extended Address\r\n";
  } else {
    out +=
        "First Name,Last Name,Display Name,Home Address,Home Address 2,Home City,Home State,"
        "Home ZipCode,Home Country\r\n";
  }
  return out;
}

std::string AbookHeader() {
  // As abook writes it: a blank line after the header and after every entry.
  return "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n\n";
}

RecordWriter::RecordWriter(const LayoutSettings& layout) : address_(layout) {}

void RecordWriter::Prepare(const RecordView& r, bool parts) {
  for (std::size_t i = 0; i < 5; ++i) {
    utf8_[i].clear();
    AppendCp437ToUtf8(r[i], utf8_[i]);
  }
  SplitNameInto(utf8_[0], name_, words_);
  parts_ = PostalParts();
  rest_.clear();
  if (!parts) return;
  address_.Read({utf8_[1], utf8_[2], utf8_[3], utf8_[4]}, parts_);
  for (std::size_t i = 1; i < parts_.street_lines; ++i) {
    if (!rest_.empty()) rest_ += ", ";
    rest_ += parts_.street[i];
  }
}

void RecordWriter::AppendCsvRow(std::string& out, const RecordView& r, CsvColumns columns) {
  Prepare(r, true);
  const std::string_view first = parts_.street_lines > 0 ? parts_.street[0] : std::string_view();
  if (columns == CsvColumns::kGoogle) {
    const auto cell = [&](std::string_view text) {
      AppendCsvCell(out, text);
      out += ',';
    };
    cell(utf8_[0]);
    cell(name_.given);
    cell(name_.family);
    cell(name_.prefix);
    cell(name_.suffix);
    cell(HasAddress(r) ? "Home" : "");
    // The lines as one text, the empty ones at the end left off.
    std::size_t last = 4;
    while (last > 0 && utf8_[last].empty()) --last;
    text_.clear();
    for (std::size_t i = 1; i <= last; ++i) {
      if (i > 1) text_ += '\n';
      text_ += utf8_[i];
    }
    cell(text_);
    text_.clear();
    for (std::size_t i = 0; i < parts_.street_lines; ++i) {
      if (i > 0) text_ += '\n';
      text_ += parts_.street[i];
    }
    cell(text_);
    cell(parts_.city);
    cell("");
    cell(parts_.region);
    cell(parts_.postcode);
    cell(parts_.country);
  } else {
    // Thunderbird's two street columns: the first line, then the others on one.
    for (const std::string_view text :
         {std::string_view(name_.given), std::string_view(name_.family), std::string_view(utf8_[0]),
          first, std::string_view(rest_), parts_.city, parts_.region, parts_.postcode}) {
      AppendCsvCell(out, text);
      out += ',';
    }
    AppendCsvCell(out, parts_.country);
  }
  out += "\r\n";
}

void RecordWriter::AppendVCard(std::string& out, const RecordView& r, int version) {
  const bool address = HasAddress(r);
  Prepare(r, address);
  out += version == 4 ? "BEGIN:VCARD\r\nVERSION:4.0\r\n" : "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  // FN, N and ADR stay on one line each: abook 0.6.1 does not unfold lines (folding is
  // a SHOULD of the RFCs, unfolding a MUST that not every reader keeps).
  out += "FN:";
  AppendEscaped(out, utf8_[0]);
  out += "\r\nN:";
  AppendEscaped(out, name_.family);
  out += ';';
  AppendEscaped(out, name_.given);
  out += ";;";
  AppendEscaped(out, name_.prefix);
  out += ';';
  AppendEscaped(out, name_.suffix);
  out += "\r\n";
  if (address) {
    // The first street line in the street component and the others in the extended one,
    // where abook and mail programs keep a second address line.
    const std::string_view first = parts_.street_lines > 0 ? parts_.street[0] : std::string_view();
    text_.assign(1, ';');
    for (const std::string_view part :
         {std::string_view(rest_), first, parts_.city, parts_.region, parts_.postcode}) {
      AppendEscaped(text_, part);
      text_ += ';';
    }
    AppendEscaped(text_, parts_.country);
    // The lines exactly in LABEL, the parts for programs that file addresses by part.
    label_.clear();
    for (std::size_t i = 1; i <= 4; ++i) {
      if (i > 1) label_ += '\n';
      label_ += utf8_[i];
    }
    if (version == 4) {
      out += "ADR;TYPE=home;LABEL=";
      AppendLabelParameter(out, label_);
      out += ':';
      out += text_;
      out += "\r\n";
    } else {
      out += "ADR;TYPE=home,postal:";
      out += text_;
      out += "\r\n";
      text_ = "LABEL;TYPE=home,postal:";
      AppendEscaped(text_, label_);
      AppendFolded(out, text_);
    }
  }
  out += "END:VCARD\r\n";
}

void RecordWriter::AppendAbookEntry(std::string& out, const RecordView& r, std::int64_t number) {
  Prepare(r, true);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out += '[';
  out.append(digits, end);
  out += "]\nname=";
  AppendAbookValue(out, utf8_[0]);
  out += '\n';
  AppendAbookKey(out, "address", parts_.street_lines > 0 ? parts_.street[0] : std::string_view());
  AppendAbookKey(out, "address2", rest_);
  AppendAbookKey(out, "city", parts_.city);
  AppendAbookKey(out, "state", parts_.region);
  AppendAbookKey(out, "zip", parts_.postcode);
  AppendAbookKey(out, "country", parts_.country);
  out += '\n';
}

void AppendCsvRow(std::string& out, const RecordFields& r, CsvColumns columns,
                  const LayoutSettings& layout) {
  RecordWriter(layout).AppendCsvRow(out, ViewOf(r), columns);
}

void AppendVCard(std::string& out, const RecordFields& r, int version,
                 const LayoutSettings& layout) {
  RecordWriter(layout).AppendVCard(out, ViewOf(r), version);
}

void AppendAbookEntry(std::string& out, const RecordFields& r, std::int64_t number,
                      const LayoutSettings& layout) {
  RecordWriter(layout).AppendAbookEntry(out, ViewOf(r), number);
}

std::string WriteCsv(const std::vector<RecordFields>& records, CsvColumns columns,
                     const LayoutSettings& layout) {
  std::string out = CsvHeader(columns);
  RecordWriter writer(layout);
  for (const RecordFields& r : records) writer.AppendCsvRow(out, ViewOf(r), columns);
  return out;
}

std::string WriteVCards(const std::vector<RecordFields>& records, int version,
                        const LayoutSettings& layout) {
  std::string out;
  RecordWriter writer(layout);
  for (const RecordFields& r : records) writer.AppendVCard(out, ViewOf(r), version);
  return out;
}

std::string WriteAbook(const std::vector<RecordFields>& records, const LayoutSettings& layout) {
  std::string out = AbookHeader();
  RecordWriter writer(layout);
  std::int64_t number = 0;
  for (const RecordFields& r : records) writer.AppendAbookEntry(out, ViewOf(r), number++);
  return out;
}

}  // namespace tavex
