// The export as it was made with std::regex and a string for every part, kept as the measure
// of the writers that replaced it: every byte they write must be the one this wrote.
#include "exchange/tests/export_reference.h"

#include <map>
#include <regex>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "console/base/cp437.h"
#include "exchange/text_lines.h"

namespace tavex::reference {

namespace {

const std::unordered_map<std::string, const PostalFormat*>& Index() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string, const PostalFormat*>;
    for (const PostalFormat& f : PostalFormats()) {
      map->emplace(FoldCountryName(f.code), &f);
      map->emplace(FoldCountryName(f.alpha3), &f);
      map->emplace(FoldCountryName(f.english), &f);
      std::string_view names = f.names;
      while (!names.empty()) {
        const std::size_t bar = names.find('|');
        map->emplace(std::string(names.substr(0, bar)), &f);
        names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
      }
    }
    return map;
  }();
  return *index;
}

const PostalFormat* FindPostalFormat(std::string_view country) {
  const std::string folded = FoldCountryName(country);
  if (folded.empty()) return nullptr;
  const auto& index = Index();
  const auto it = index.find(folded);
  return it == index.end() ? nullptr : it->second;
}

// One line of a format: literal text and parts ('S', 'C', 'R', 'Z').
struct Piece {
  char part = 0;  // 0 for literal text
  std::string text;
};
using FormatLine = std::vector<Piece>;

std::vector<FormatLine> ParseLayoutText(std::string_view layout) {
  std::vector<FormatLine> lines(1);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] == '\n') {
      lines.emplace_back();
    } else if (layout[i] == '%' && i + 1 < layout.size()) {
      lines.back().push_back({layout[++i], ""});
    } else if (!lines.back().empty() && lines.back().back().part == 0) {
      lines.back().back().text += layout[i];
    } else {
      lines.back().push_back({0, std::string(1, layout[i])});
    }
  }
  return lines;
}

// Each format's layout is parsed once in each thread (the export lays out records on several,
// which a shared cache would keep waiting for each other).
const std::vector<FormatLine>& ParseLayout(const char* layout) {
  thread_local std::unordered_map<const char*, std::vector<FormatLine>> parsed;
  auto it = parsed.find(layout);
  if (it == parsed.end()) it = parsed.emplace(layout, ParseLayoutText(layout)).first;
  return it->second;
}

bool IsStreetLine(const FormatLine& line) {
  return line.size() == 1 && line[0].part == 'S';
}

bool IsRegionLine(const FormatLine& line) {
  return line.size() == 1 && line[0].part == 'R';
}

const PostalFormat* HomeFormat(const LayoutSettings& settings) {
  return settings.home_country.empty() ? nullptr : FindPostalFormat(settings.home_country);
}

std::string PostcodePattern(const PostalFormat& f) {
  std::string out;
  for (std::size_t i = 0; f.postcode[i] != '\0'; ++i) {
    out += f.postcode[i];
    // The groups of the table's patterns capture nothing, so the parts keep their numbers.
    if (f.postcode[i] == '(' && f.postcode[i + 1] != '?') out += "?:";
  }
  return out;
}

std::string EscapeRegex(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') {
      if (!out.ends_with(" +")) out += " +";
      continue;
    }
    if (std::string_view("\\^$.|?*+()[]{}/-").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A pattern of one line of the format, with the parts it captures in order; `without_region`
// leaves the region and the text before it out.
std::regex LinePattern(const PostalFormat& f, const FormatLine& line, bool without_region,
                       std::vector<char>& parts) {
  std::string pattern = "^";
  std::string pending;
  bool any = false;
  for (const Piece& piece : line) {
    if (piece.part == 0) {
      pending += piece.text;
      continue;
    }
    if (without_region && piece.part == 'R') {
      pending.clear();
      continue;
    }
    if (any) pattern += EscapeRegex(pending);
    pending.clear();
    any = true;
    parts.push_back(piece.part);
    if (piece.part == 'Z') {
      pattern += '(';
      pattern += PostcodePattern(f);
      pattern += ')';
    } else {
      pattern += "(.+?)";
    }
  }
  return std::regex(pattern + " *$");
}

struct CompiledLine {
  std::regex pattern;
  std::vector<char> parts;
};

// Patterns are compiled once for each line of a format, with and without the region, in each
// thread, as the layouts they belong to are parsed.
const CompiledLine& Compiled(const PostalFormat& f, const FormatLine& line, bool without_region) {
  thread_local std::map<std::tuple<const PostalFormat*, const FormatLine*, bool>, CompiledLine>
      cache;
  const auto key = std::make_tuple(&f, &line, without_region);
  auto it = cache.find(key);
  if (it == cache.end()) {
    CompiledLine compiled;
    compiled.pattern = LinePattern(f, line, without_region, compiled.parts);
    it = cache.emplace(key, std::move(compiled)).first;
  }
  return it->second;
}

bool MatchLine(const PostalFormat& f, const FormatLine& line, const std::string& text,
               PostalAddress& a) {
  for (const bool without_region : {false, true}) {
    const CompiledLine& compiled = Compiled(f, line, without_region);
    const std::regex& pattern = compiled.pattern;
    const std::vector<char>& parts = compiled.parts;
    if (parts.empty()) continue;
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) continue;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string value(TrimBlanks(m[k + 1].str()));
      (parts[k] == 'C' ? a.city : parts[k] == 'R' ? a.region : a.postcode) = value;
    }
    return true;
  }
  return false;
}

}  // namespace

PostalAddress AddressOfLines(const std::array<std::string, 4>& given,
                             const LayoutSettings& settings) {
  PostalAddress a;
  std::vector<std::string> lines;
  for (const std::string& line : given) {
    if (!TrimBlanks(line).empty()) lines.emplace_back(TrimBlanks(line));
  }
  const PostalFormat* format = nullptr;
  if (!lines.empty()) format = FindPostalFormat(lines.back());
  if (format) {
    a.country = lines.back();
    lines.pop_back();
  } else {
    format = HomeFormat(settings);
  }
  if (!format) format = &DefaultPostalFormat();
  // A reference, where the former code copied: the patterns are cached by the address of the
  // format line, which a copy changed at every call.
  const std::vector<FormatLine>& layout = ParseLayout(format->layout);
  std::size_t street_at = 0;
  while (street_at < layout.size() && !IsStreetLine(layout[street_at])) ++street_at;
  // The format's lines after the street, read from the bottom; a region line of its own may
  // be missing.
  std::size_t end = lines.size();
  for (std::size_t t = layout.size(); t-- > street_at + 1 && end > 0;) {
    PostalAddress trial;
    // A region line takes any text: it is there only when the line above it is not the
    // locality already.
    if (IsRegionLine(layout[t]) && t > street_at + 1 &&
        MatchLine(*format, layout[t - 1], lines[end - 1], trial)) {
      continue;
    }
    if (MatchLine(*format, layout[t], lines[end - 1], a)) {
      --end;
    } else if (!IsRegionLine(layout[t])) {
      break;
    }
  }
  // Those before it, from the top.
  std::size_t begin = 0;
  for (std::size_t t = 0; t < street_at && begin < end; ++t) {
    if (MatchLine(*format, layout[t], lines[begin], a)) ++begin;
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (!a.street.empty()) a.street += '\n';
    a.street += lines[i];
  }
  return a;
}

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
  for (int i = 0; i < 5; ++i)
    for (const char c : r[i]) AppendCp437AsUtf8(static_cast<std::uint8_t>(c), f[i]);
  return f;
}

bool HasAddress(const RecordFields& r) {
  return !(r[1].empty() && r[2].empty() && r[3].empty() && r[4].empty());
}

PostalAddress PartsOf(const std::array<std::string, 5>& f, const LayoutSettings& layout) {
  return reference::AddressOfLines({f[1], f[2], f[3], f[4]}, layout);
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
  const PersonName n = reference::SplitName(f[0]);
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
  std::string out = reference::CsvHeader(columns);
  for (const RecordFields& r : records) reference::AppendCsvRow(out, r, columns, layout);
  return out;
}

void AppendVCard(std::string& out, const RecordFields& r, int version,
                 const LayoutSettings& layout) {
  const std::array<std::string, 5> f = Utf8Fields(r);
  const PersonName n = reference::SplitName(f[0]);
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
  for (const RecordFields& r : records) reference::AppendVCard(out, r, version, layout);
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
  std::string out = reference::AbookHeader();
  std::int64_t number = 0;
  for (const RecordFields& r : records) reference::AppendAbookEntry(out, r, number++, layout);
  return out;
}

}  // namespace tavex::reference
