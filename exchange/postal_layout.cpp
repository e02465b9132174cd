#include "exchange/postal_layout.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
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

// A line of a format read back into its parts: the parts and the text between them as a
// pattern, matched by backtracking in the order in which ECMAScript's regular expressions try
// their choices (a part as short as it can be, a run of blanks or a repeat as long as it can
// be, an optional group taken before it is left out), so that a line splits exactly where a
// regular expression of it would, without building one.
struct Atom {
  enum class Kind : std::uint8_t { kBytes, kOptional, kOpen, kClose, kStart, kEnd };
  Kind kind = Kind::kBytes;
  bool lazy = false;
  std::uint8_t capture = 0;        // kOpen, kClose
  std::uint32_t min = 1, max = 1;  // kBytes: how many of them
  std::uint32_t body_end = 0;      // kOptional: its body ends this many atoms on
  std::array<bool, 256> bytes{};   // kBytes: the bytes it takes
};

constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

struct LinePattern {
  std::vector<Atom> atoms;
  std::vector<char> parts;  // the part each capture holds
};

Atom ByteAtom(unsigned char c) {
  Atom a;
  a.bytes[c] = true;
  return a;
}

[[noreturn]] void BadPostcodePattern(const char* pattern) {
  throw std::logic_error(std::string("postal format: a postcode pattern the reader cannot take: ") +
                         pattern);
}

std::uint32_t ReadCount(const char* pattern, std::string_view p, std::size_t& i) {
  std::uint32_t n = 0;
  const std::size_t from = i;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9')
    n = n * 10 + static_cast<std::uint32_t>(p[i++] - '0');
  if (i == from) BadPostcodePattern(pattern);
  return n;
}

// The table's postcodes use classes, literal bytes, groups, ^ and $, and ? + * {n} {n,} {n,m}.
void ParsePostcode(const char* pattern, std::string_view p, std::size_t& i, std::vector<Atom>& out,
                   bool in_group) {
  while (i < p.size()) {
    const char c = p[i];
    if (c == ')') {
      if (!in_group) BadPostcodePattern(pattern);
      return;
    }
    const std::size_t at = out.size();
    bool group = false;
    if (c == '(') {
      i += p.substr(i).starts_with("(?:") ? 3 : 1;
      out.emplace_back();  // the group's place, for a quantifier
      ParsePostcode(pattern, p, i, out, true);
      if (i >= p.size()) BadPostcodePattern(pattern);
      ++i;
      group = true;
    } else if (c == '[') {
      Atom a;
      ++i;
      while (i < p.size() && p[i] != ']') {
        const auto from = static_cast<unsigned char>(p[i]);
        auto to = from;
        if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
          to = static_cast<unsigned char>(p[i + 2]);
          i += 2;
        }
        for (unsigned b = from; b <= to; ++b) a.bytes[b] = true;
        ++i;
      }
      if (i >= p.size()) BadPostcodePattern(pattern);
      ++i;
      out.push_back(a);
    } else if (c == '^' || c == '$') {
      Atom a;
      a.kind = c == '^' ? Atom::Kind::kStart : Atom::Kind::kEnd;
      out.push_back(a);
      ++i;
      continue;
    } else if (c == '\\' && i + 1 < p.size()) {
      out.push_back(ByteAtom(static_cast<unsigned char>(p[i + 1])));
      i += 2;
    } else if (std::string_view("?+*{}|.").find(c) != std::string_view::npos) {
      BadPostcodePattern(pattern);
    } else {
      out.push_back(ByteAtom(static_cast<unsigned char>(c)));
      ++i;
    }
    // A quantifier of what was just read.
    std::uint32_t min = 1, max = 1;
    if (i < p.size() && p[i] == '?') {
      min = 0;
      ++i;
    } else if (i < p.size() && (p[i] == '+' || p[i] == '*')) {
      min = p[i] == '+' ? 1 : 0;
      max = kUnbounded;
      ++i;
    } else if (i < p.size() && p[i] == '{') {
      ++i;
      min = max = ReadCount(pattern, p, i);
      if (i < p.size() && p[i] == ',') {
        ++i;
        max = i < p.size() && p[i] == '}' ? kUnbounded : ReadCount(pattern, p, i);
      }
      if (i >= p.size() || p[i] != '}') BadPostcodePattern(pattern);
      ++i;
    }
    if (i < p.size() && p[i] == '?') BadPostcodePattern(pattern);  // lazy: not in the table
    if (group) {
      if (min == 1 && max == 1) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));  // a group only for order
      } else if (min == 0 && max == 1) {
        out[at].kind = Atom::Kind::kOptional;
        out[at].body_end = static_cast<std::uint32_t>(out.size() - at);
      } else {
        BadPostcodePattern(pattern);
      }
    } else {
      out.back().min = min;
      out.back().max = max;
    }
  }
  if (in_group) BadPostcodePattern(pattern);
}

// The text between two parts: each run of blanks one or more blanks, the rest as it is.
void AddSeparator(std::string_view text, std::vector<Atom>& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') {
      out.push_back(ByteAtom(static_cast<unsigned char>(text[i])));
      continue;
    }
    Atom blanks = ByteAtom(' ');
    blanks.max = kUnbounded;
    out.push_back(blanks);
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
}

// The line's parts in order; `without_region` leaves the region and the text before it out.
LinePattern PatternOf(const PostalFormat& f, const FormatLine& line, bool without_region) {
  LinePattern pattern;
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
    if (any) AddSeparator(pending, pattern.atoms);
    pending.clear();
    any = true;
    Atom open;
    open.kind = Atom::Kind::kOpen;
    open.capture = static_cast<std::uint8_t>(pattern.parts.size());
    pattern.atoms.push_back(open);
    if (piece.part == 'Z') {
      const std::string_view postcode = f.postcode;
      std::size_t i = 0;
      ParsePostcode(f.postcode, postcode, i, pattern.atoms, false);
    } else {
      Atom any_text;
      any_text.bytes.fill(true);
      any_text.bytes['\n'] = any_text.bytes['\r'] = false;
      any_text.lazy = true;
      any_text.max = kUnbounded;
      pattern.atoms.push_back(any_text);
    }
    Atom close = open;
    close.kind = Atom::Kind::kClose;
    pattern.atoms.push_back(close);
    pattern.parts.push_back(piece.part);
  }
  Atom trailing = ByteAtom(' ');
  trailing.min = 0;
  trailing.max = kUnbounded;
  pattern.atoms.push_back(trailing);
  Atom end;
  end.kind = Atom::Kind::kEnd;
  pattern.atoms.push_back(end);
  return pattern;
}

// What is left to match after a group's body: the atoms [begin, end), then `next`.
struct Rest {
  const Atom* begin;
  const Atom* end;
  const Rest* next;
};

struct MatchState {
  std::string_view text;
  std::array<std::size_t, 8> open{}, close{};
};

bool MatchFrom(MatchState& s, const Atom* a, const Atom* end, std::size_t pos, const Rest* rest) {
  for (;;) {
    if (a == end) {
      if (!rest) return true;
      a = rest->begin;
      end = rest->end;
      rest = rest->next;
      continue;
    }
    switch (a->kind) {
      case Atom::Kind::kOpen:
        s.open[a->capture] = pos;
        ++a;
        continue;
      case Atom::Kind::kClose:
        s.close[a->capture] = pos;
        ++a;
        continue;
      case Atom::Kind::kStart:
        if (pos != 0) return false;
        ++a;
        continue;
      case Atom::Kind::kEnd:
        if (pos != s.text.size()) return false;
        ++a;
        continue;
      case Atom::Kind::kOptional: {
        const Atom* body_end = a + a->body_end;
        const Rest after{body_end, end, rest};
        if (MatchFrom(s, a + 1, body_end, pos, &after)) return true;
        a = body_end;
        continue;
      }
      case Atom::Kind::kBytes: {
        std::size_t n = 0;
        const std::size_t room = s.text.size() - pos;
        const std::size_t most = a->max == kUnbounded ? room : std::min<std::size_t>(a->max, room);
        while (n < most && a->bytes[static_cast<unsigned char>(s.text[pos + n])]) ++n;
        if (n < a->min) return false;
        if (a->min == 1 && a->max == 1) {
          ++pos;
          ++a;
          continue;
        }
        if (a->lazy) {
          for (std::size_t k = a->min; k <= n; ++k) {
            if (MatchFrom(s, a + 1, end, pos + k, rest)) return true;
          }
        } else {
          for (std::size_t k = n + 1; k-- > a->min;) {
            if (MatchFrom(s, a + 1, end, pos + k, rest)) return true;
          }
        }
        return false;
      }
    }
  }
}

// Every format's lines and their patterns, with and without the region, made once and then
// only read, by as many threads as lay records out.
struct CompiledFormat {
  std::vector<FormatLine> layout;
  std::size_t street_at = 0;
  std::vector<std::array<LinePattern, 2>> patterns;
};

CompiledFormat Compile(const PostalFormat& f) {
  CompiledFormat c;
  c.layout = ParseLayoutText(f.layout);
  while (c.street_at < c.layout.size() && !IsStreetLine(c.layout[c.street_at])) ++c.street_at;
  for (const FormatLine& line : c.layout) {
    c.patterns.push_back({PatternOf(f, line, false), PatternOf(f, line, true)});
  }
  return c;
}

const CompiledFormat& CompiledOf(const PostalFormat& f) {
  static const auto* all = [] {
    auto* map = new std::unordered_map<const PostalFormat*, CompiledFormat>;
    for (const PostalFormat& known : PostalFormats()) map->emplace(&known, Compile(known));
    map->emplace(&DefaultPostalFormat(), Compile(DefaultPostalFormat()));
    return map;
  }();
  return all->at(&f);
}

bool MatchLine(const CompiledFormat& f, std::size_t line, std::string_view text, PostalParts& a) {
  for (const LinePattern& pattern : f.patterns[line]) {
    if (pattern.parts.empty()) continue;
    MatchState s;
    s.text = text;
    if (!MatchFrom(s, pattern.atoms.data(), pattern.atoms.data() + pattern.atoms.size(), 0,
                   nullptr)) {
      continue;
    }
    for (std::size_t k = 0; k < pattern.parts.size(); ++k) {
      const std::string_view value = TrimBlanks(text.substr(s.open[k], s.close[k] - s.open[k]));
      (pattern.parts[k] == 'C' ? a.city : pattern.parts[k] == 'R' ? a.region : a.postcode) = value;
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

AddressReader::AddressReader(const LayoutSettings& settings) : home_(HomeFormat(settings)) {}

void AddressReader::Read(const std::array<std::string_view, 4>& given, PostalParts& a) const {
  a = PostalParts();
  std::array<std::string_view, 4> lines;
  std::size_t count = 0;
  for (const std::string_view line : given) {
    if (const std::string_view text = TrimBlanks(line); !text.empty()) lines[count++] = text;
  }
  const PostalFormat* format = nullptr;
  if (count > 0) format = FindPostalFormat(lines[count - 1]);
  if (format) {
    a.country = lines[--count];
  } else {
    format = home_;
  }
  if (!format) format = &DefaultPostalFormat();
  const CompiledFormat& compiled = CompiledOf(*format);
  const std::vector<FormatLine>& layout = compiled.layout;
  const std::size_t street_at = compiled.street_at;
  // The format's lines after the street, read from the bottom; a region line of its own may
  // be missing.
  std::size_t end = count;
  for (std::size_t t = layout.size(); t-- > street_at + 1 && end > 0;) {
    PostalParts trial;
    // A region line takes any text: it is there only when the line above it is not the
    // locality already.
    if (IsRegionLine(layout[t]) && t > street_at + 1 &&
        MatchLine(compiled, t - 1, lines[end - 1], trial)) {
      continue;
    }
    if (MatchLine(compiled, t, lines[end - 1], a)) {
      --end;
    } else if (!IsRegionLine(layout[t])) {
      break;
    }
  }
  // Those before it, from the top.
  std::size_t begin = 0;
  for (std::size_t t = 0; t < street_at && begin < end; ++t) {
    if (MatchLine(compiled, t, lines[begin], a)) ++begin;
  }
  for (std::size_t i = begin; i < end; ++i) a.street[a.street_lines++] = lines[i];
}

PostalAddress AddressOfLines(const std::array<std::string, 4>& given,
                             const LayoutSettings& settings) {
  PostalParts parts;
  AddressReader(settings).Read({given[0], given[1], given[2], given[3]}, parts);
  PostalAddress a;
  for (std::size_t i = 0; i < parts.street_lines; ++i) {
    if (i > 0) a.street += '\n';
    a.street += parts.street[i];
  }
  a.city = parts.city;
  a.region = parts.region;
  a.postcode = parts.postcode;
  a.country = parts.country;
  return a;
}

}  // namespace tavex
