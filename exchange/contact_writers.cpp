#include "exchange/contact_writers.h"

#include <cstdint>

#include "exchange/cp437_conversion.h"
#include "exchange/postal_formats.h"
#include "exchange/text_lines.h"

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

// A 4.0 LABEL parameter's value, in quotes: RFC 6868's ^' and ^^, and \n for a line break.
std::string LabelParameter(const std::string& text) {
  std::string out = "\"";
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
  return out + "\"";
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

// A record's fields as UTF-8.
std::array<std::string, 5> Utf8Fields(const RecordFields& r) {
  std::array<std::string, 5> f;
  for (int i = 0; i < 5; ++i) f[i] = Cp437ToUtf8(r[i]);
  return f;
}

bool HasAddress(const RecordFields& r) {
  return !(r[1].empty() && r[2].empty() && r[3].empty() && r[4].empty());
}

PostalAddress PartsOf(const std::array<std::string, 5>& f, const LayoutSettings& layout) {
  return AddressOfLines({f[1], f[2], f[3], f[4]}, layout);
}

// The lines as one text, the empty ones at the end left off.
std::string JoinedLines(const std::array<std::string, 5>& f) {
  int last = 4;
  while (last > 0 && f[last].empty()) --last;
  std::string out;
  for (int i = 1; i <= last; ++i) {
    if (i > 1) out += '\n';
    out += f[i];
  }
  return out;
}

std::string Folded(std::string_view word) {
  std::string out;
  for (const char c : word) {
    if (c != '.' && c != ',') out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return out;
}

bool IsTitle(std::string_view word) {
  for (const char* t :
       {"mr",   "mrs",  "ms", "miss", "mx",   "dr", "prof", "sir",  "dame", "rev",
        "herr", "frau", "m",  "mme",  "mlle", "sr", "sra",  "srta", "pan",  "pani"}) {
    if (Folded(word) == t) return true;
  }
  return false;
}

bool IsSuffix(std::string_view word) {
  for (const char* s : {"jr", "sr", "ii", "iii", "iv", "phd", "md", "esq", "dds", "mba"}) {
    if (Folded(word) == s) return true;
  }
  return false;
}

void JoinWord(std::string& to, std::string_view word) {
  if (!to.empty()) to += ' ';
  to += word;
}

std::string AbookValue(const std::string& text) {
  // One line a value: a line break cannot be written.
  std::string out;
  for (const char c : text) out += c == '\n' || c == '\r' ? ' ' : c;
  return std::string(TrimBlanks(out));
}

}  // namespace

PersonName SplitName(std::string_view name) {
  PersonName n;
  name = TrimBlanks(name);
  if (const std::size_t comma = name.find(',');
      comma != std::string_view::npos && name.find(',', comma + 1) == std::string_view::npos) {
    const std::string_view after = TrimBlanks(name.substr(comma + 1));
    if (!IsSuffix(after)) {
      n.family = std::string(TrimBlanks(name.substr(0, comma)));
      n.given = std::string(after);
      return n;
    }
  }
  std::vector<std::string_view> words;
  for (std::size_t b = 0; b < name.size();) {
    const std::size_t e = std::min(name.find(' ', b), name.size());
    if (e > b) words.push_back(name.substr(b, e - b));
    b = e + 1;
  }
  std::size_t first = 0, last = words.size();
  while (first + 1 < last && IsTitle(words[first])) JoinWord(n.prefix, words[first++]);
  std::vector<std::string_view> suffixes;
  while (last > first + 1 && IsSuffix(words[last - 1]))
    suffixes.insert(suffixes.begin(), words[--last]);
  for (const std::string_view s : suffixes) JoinWord(n.suffix, s);
  // A trailing comma of "Smith Jr." style names stays with the family name's word.
  if (last > first) n.family = std::string(words[last - 1]);
  if (!n.family.empty() && n.family.back() == ',' && !suffixes.empty()) n.family.pop_back();
  for (std::size_t i = first; i + 1 < last; ++i) JoinWord(n.given, words[i]);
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

void AppendCsvRow(std::string& out, const RecordFields& r, CsvColumns columns,
                  const LayoutSettings& layout) {
  const std::array<std::string, 5> f = Utf8Fields(r);
  const PersonName n = SplitName(f[0]);
  const PostalAddress a = PartsOf(f, layout);
  std::vector<std::string> cells;
  if (columns == CsvColumns::kGoogle) {
    cells = {f[0],           n.given,  n.family, n.prefix, n.suffix, HasAddress(r) ? "Home" : "",
             JoinedLines(f), a.street, a.city,   "",       a.region, a.postcode,
             a.country,      ""};
  } else {
    // Thunderbird's two street columns: the first line, then the others on one.
    const std::vector<TextLine> street = SplitTextLines(a.street);
    std::string second;
    for (std::size_t i = 1; i < street.size(); ++i) {
      if (!second.empty()) second += ", ";
      second += street[i].text;
    }
    cells = {n.given,  n.family, f[0],     street.empty() ? "" : std::string(street[0].text),
             second,   a.city,   a.region, a.postcode,
             a.country};
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvCell(cells[i]);
  }
  out += "\r\n";
}

std::string WriteCsv(const std::vector<RecordFields>& records, CsvColumns columns,
                     const LayoutSettings& layout) {
  std::string out = CsvHeader(columns);
  for (const RecordFields& r : records) AppendCsvRow(out, r, columns, layout);
  return out;
}

void AppendVCard(std::string& out, const RecordFields& r, int version,
                 const LayoutSettings& layout) {
  const std::array<std::string, 5> f = Utf8Fields(r);
  const PersonName n = SplitName(f[0]);
  out += version == 4 ? "BEGIN:VCARD\r\nVERSION:4.0\r\n" : "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  // FN, N and ADR stay on one line each: abook 0.6.1 does not unfold lines (folding is
  // a SHOULD of the RFCs, unfolding a MUST that not every reader keeps).
  out += "FN:" + Escape(f[0]) + "\r\n";
  out += "N:" + Escape(n.family) + ";" + Escape(n.given) + ";;" + Escape(n.prefix) + ";" +
         Escape(n.suffix) + "\r\n";
  if (HasAddress(r)) {
    const PostalAddress a = PartsOf(f, layout);
    // The first street line in the street component and the others in the extended one,
    // where abook and mail programs keep a second address line.
    const std::vector<TextLine> street = SplitTextLines(a.street);
    std::string extended;
    for (std::size_t i = 1; i < street.size(); ++i) {
      if (!extended.empty()) extended += ", ";
      extended += street[i].text;
    }
    const std::string first = street.empty() ? "" : std::string(street[0].text);
    std::string parts = ";";
    for (const std::string* part : std::initializer_list<const std::string*>{
             &extended, &first, &a.city, &a.region, &a.postcode}) {
      parts += Escape(*part);
      parts += ';';
    }
    parts += Escape(a.country);
    // The lines exactly in LABEL, the parts for programs that file addresses by part.
    const std::string label = f[1] + "\n" + f[2] + "\n" + f[3] + "\n" + f[4];
    if (version == 4) {
      out += "ADR;TYPE=home;LABEL=" + LabelParameter(label) + ":" + parts + "\r\n";
    } else {
      out += "ADR;TYPE=home,postal:" + parts + "\r\n";
      AppendFolded(out, "LABEL;TYPE=home,postal:" + Escape(label));
    }
  }
  out += "END:VCARD\r\n";
}

std::string WriteVCards(const std::vector<RecordFields>& records, int version,
                        const LayoutSettings& layout) {
  std::string out;
  for (const RecordFields& r : records) AppendVCard(out, r, version, layout);
  return out;
}

std::string AbookHeader() {
  // As abook writes it: a blank line after the header and after every entry.
  return "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n\n";
}

void AppendAbookEntry(std::string& out, const RecordFields& r, std::int64_t number,
                      const LayoutSettings& layout) {
  const std::array<std::string, 5> f = Utf8Fields(r);
  const PostalAddress a = PartsOf(f, layout);
  out += '[';
  out += std::to_string(number);
  out += "]\n";
  out += "name=" + AbookValue(f[0]) + "\n";
  const std::vector<TextLine> street = SplitTextLines(a.street);
  std::string second;
  for (std::size_t i = 1; i < street.size(); ++i) {
    if (!second.empty()) second += ", ";
    second += street[i].text;
  }
  const std::pair<const char*, std::string> keys[] = {
      {"address", street.empty() ? "" : std::string(street[0].text)},
      {"address2", second},
      {"city", a.city},
      {"state", a.region},
      {"zip", a.postcode},
      {"country", a.country},
  };
  for (const auto& [key, value] : keys) {
    if (!value.empty()) out += std::string(key) + "=" + AbookValue(value) + "\n";
  }
  out += '\n';
}

std::string WriteAbook(const std::vector<RecordFields>& records, const LayoutSettings& layout) {
  std::string out = AbookHeader();
  std::int64_t number = 0;
  for (const RecordFields& r : records) AppendAbookEntry(out, r, number++, layout);
  return out;
}

}  // namespace tavex
