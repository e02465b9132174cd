#include "exchange/postal_layout.h"

#include <map>
#include <regex>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "exchange/text_lines.h"

namespace tavex {

namespace {

// find_first_of("\r\n") looks for each byte in the set with a call of its own.
bool HoldsLineBreak(std::string_view text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n') return true;
  }
  return false;
}

// A line break inside one field (a name of two lines) cannot be stored: the lines are joined
// on one.
std::string OneLine(const std::string& text) {
  if (!HoldsLineBreak(text)) return text;
  std::string out;
  out.reserve(text.size());
  bool in_break = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      in_break = true;
      continue;
    }
    if (in_break && !out.empty()) out += ", ";
    in_break = false;
    out += c;
  }
  return out;
}

char FirstAsciiFolded(std::string_view text) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
    if (static_cast<unsigned char>(c) >= 0x80) return 0;
  }
  return 0;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  // Most pairs differ at once; only those that may not are folded whole.
  const char fa0 = FirstAsciiFolded(a), fb0 = FirstAsciiFolded(b);
  if (fa0 != 0 && fb0 != 0 && fa0 != fb0) return false;
  const std::string fa = FoldCountryName(a);
  return !fa.empty() && fa == FoldCountryName(b);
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

std::string PartOf(const PostalFormat& f, const PostalAddress& a, char part) {
  switch (part) {
    case 'C':
      return a.city;
    case 'R':
      // "Madrid, Madrid": a region named as its town is not written twice.
      return SameText(a.region, a.city) ? std::string() : a.region;
    case 'Z': {
      const std::string_view prefix = f.postcode_prefix;
      if (a.postcode.empty() || prefix.empty()) return a.postcode;
      if (a.postcode.size() >= prefix.size() &&
          SameText(std::string_view(a.postcode).substr(0, prefix.size()), prefix)) {
        return a.postcode;
      }
      return std::string(prefix) + a.postcode;
    }
  }
  return "";
}

// The text between two parts is written only when both are: an empty part takes the text
// before it away.
std::string Render(const PostalFormat& f, const FormatLine& line, const PostalAddress& a) {
  std::string out, pending;
  for (const Piece& piece : line) {
    if (piece.part == 0) {
      pending += piece.text;
      continue;
    }
    const std::string value = PartOf(f, a, piece.part);
    if (value.empty()) {
      pending.clear();
      continue;
    }
    if (!out.empty()) out += pending;
    pending.clear();
    out += value;
  }
  return out;
}

void AddLines(std::string_view text, std::vector<std::string>& lines) {
  if (!HoldsLineBreak(text)) {
    if (const std::string_view line = TrimBlanks(text); !line.empty()) lines.emplace_back(line);
    return;
  }
  for (const TextLine& line : SplitTextLines(text)) {
    if (const std::string_view part = TrimBlanks(line.text); !part.empty()) {
      lines.emplace_back(part);
    }
  }
}

std::vector<std::string> StreetLines(const PostalAddress& a) {
  std::vector<std::string> lines;
  AddLines(a.street, lines);
  if (a.po_box.empty()) {
    AddLines(a.extended, lines);
  } else {
    AddLines(a.extended + (a.extended.empty() ? "" : ", ") + a.po_box, lines);
  }
  return lines;
}

// Most files write one country or a few, contact after contact: the last one looked up is
// kept, in each thread.
const PostalFormat* FormatOfCountry(const std::string& country) {
  thread_local std::string last;
  thread_local const PostalFormat* format = nullptr;
  thread_local bool known = false;
  if (!known || country != last) {
    format = FindPostalFormat(country);
    last = country;
    known = true;
  }
  return format;
}

const PostalFormat* HomeFormat(const LayoutSettings& settings) {
  return settings.home_country.empty() ? nullptr : FindPostalFormat(settings.home_country);
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Letters of the Latin alphabets and their accents end before the Greek block.
bool InLatinScript(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0xCE) return false;  // U+0380 and above
  }
  return true;
}

enum class Kind { kCompany, kStreet, kStreetMore, kLocality, kRegion, kCountry, kGiven };

struct Line {
  Kind kind;
  std::string text;
};

// Four lines at most: first street lines are joined, then a region on a line of its own
// goes, then the company, and what is still past the fourth line is joined onto it.
void Fit(std::vector<Line>& lines, std::vector<std::string>& notes) {
  const auto last_of = [&](Kind kind) {
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (lines[i].kind == kind) return static_cast<int>(i);
    }
    return -1;
  };
  while (lines.size() > 4) {
    if (const int i = last_of(Kind::kStreetMore); i > 0) {
      notes.push_back("street lines joined for lack of room: " + Quoted(lines[i - 1].text) +
                      " and " + Quoted(lines[i].text));
      lines[i - 1].text += ", " + lines[i].text;
      lines.erase(lines.begin() + i);
    } else if (const int r = last_of(Kind::kRegion); r >= 0) {
      notes.push_back("region left out for lack of room: " + Quoted(lines[r].text));
      lines.erase(lines.begin() + r);
    } else if (const int c = last_of(Kind::kCompany); c >= 0) {
      notes.push_back("company left out for lack of room: " + Quoted(lines[c].text));
      lines.erase(lines.begin() + c);
    } else {
      notes.push_back("lines past the fourth joined onto it: " + Quoted(lines[4].text));
      if (!lines[4].text.empty()) {
        lines[3].text += (lines[3].text.empty() ? "" : ", ") + lines[4].text;
      }
      lines.erase(lines.begin() + 4);
    }
  }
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

std::vector<std::string> LocalityLines(const PostalFormat& format, const PostalAddress& a) {
  std::vector<std::string> lines;
  for (const FormatLine& line : ParseLayout(format.layout)) {
    if (IsStreetLine(line)) continue;
    if (std::string text = Render(format, line, a); !text.empty()) lines.push_back(text);
  }
  return lines;
}

LaidOutContact LayOut(const Contact& contact, const LayoutSettings& settings) {
  LaidOutContact out;
  std::string name = OneLine(contact.name);
  const std::string company = OneLine(contact.company);
  if (name.empty()) name = company;
  // A title goes before the name, unless the name already begins with it.
  const std::string prefix = OneLine(contact.prefix);
  if (!prefix.empty() && !name.empty() && name != company &&
      !SameText(std::string_view(name).substr(0, prefix.size()), prefix)) {
    name = prefix + " " + name;
  }
  out.fields[0] = name;

  std::vector<Line> lines;
  lines.reserve(8);
  if (contact.work && !company.empty() && !SameText(company, name) &&
      !SameText(company, contact.name)) {
    lines.push_back({Kind::kCompany, company});
  }
  const PostalFormat* home = HomeFormat(settings);
  if (contact.lines) {
    // The source's own lines, blanks and empty lines kept; the company only where there is
    // room for it.
    std::vector<std::string> given = *contact.lines;
    while (!given.empty() && given.back().empty()) given.pop_back();
    if (!lines.empty() && given.size() + 1 > 4) {
      out.notes.push_back("company left out for lack of room: " + Quoted(company));
      lines.clear();
    }
    for (const std::string& text : given) lines.push_back({Kind::kGiven, OneLine(text)});
  } else {
    const PostalAddress& a = contact.address;
    const PostalFormat* country = FormatOfCountry(a.country);
    const PostalFormat& format = country                     ? *country
                                 : a.country.empty() && home ? *home
                                                             : DefaultPostalFormat();
    bool region_shown = false;
    for (const FormatLine& line : ParseLayout(format.layout)) {
      if (IsStreetLine(line)) {
        bool first = true;
        for (const std::string& text : StreetLines(a)) {
          lines.push_back({first ? Kind::kStreet : Kind::kStreetMore, OneLine(text)});
          first = false;
        }
        continue;
      }
      for (const Piece& piece : line) region_shown |= piece.part == 'R';
      if (std::string text = Render(format, line, a); !text.empty()) {
        lines.push_back({IsRegionLine(line) ? Kind::kRegion : Kind::kLocality, OneLine(text)});
      }
    }
    if (!region_shown && !a.region.empty() && !SameText(a.region, a.city)) {
      out.notes.push_back("region " + Quoted(a.region) + " left out: addresses in " + format.code +
                          " are written without it");
    }
    if (!a.country.empty()) {
      if (country && home == country) {
        out.notes.push_back("country " + Quoted(a.country) + " left out: the home country");
      } else {
        // A code, or a name in a script other than the Latin one, is written in English.
        const bool english =
            country && (IsCountryCode(*country, a.country) || !InLatinScript(a.country));
        if (english) {
          out.notes.push_back("country " + Quoted(a.country) + " written as " +
                              Quoted(country->english));
        }
        lines.push_back({Kind::kCountry, OneLine(english ? country->english : a.country)});
      }
    }
  }
  Fit(lines, out.notes);
  for (std::size_t i = 0; i < lines.size(); ++i) out.fields[i + 1] = std::move(lines[i].text);
  return out;
}

ContactFields LayOutContact(const Contact& contact) {
  return LayOut(contact, {}).fields;
}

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
  const std::vector<FormatLine> layout = ParseLayout(format->layout);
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

}  // namespace tavex
