#include "sync/card_edit.h"

#include <array>
#include <optional>
#include <vector>

#include "exchange/contact_writers.h"
#include "exchange/cp437_conversion.h"
#include "exchange/text_lines.h"

namespace tavex {

namespace {

// One property of the card as it stands in the bytes: its physical lines (folded ones
// included), and the unfolded text for reading it.
struct CardLine {
  std::size_t begin = 0;
  std::size_t end = 0;  // past the line end of its last physical line
  std::string unfolded;
  std::string name;    // upper case, without a group
  std::string params;  // ";TYPE=home;PREF=1", as written
  std::string value;
};

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void Split(CardLine& line) {
  const std::string& t = line.unfolded;
  bool quoted = false;
  std::size_t name_end = std::string::npos;
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (t[i] == ';' && name_end == std::string::npos) name_end = i;
    if (t[i] == ':') {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos) return;  // not a property: left as it is
  if (name_end == std::string::npos || name_end > colon) name_end = colon;
  std::string name = t.substr(0, name_end);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  for (char& c : name) c = Upper(c);
  line.name = name;
  line.params = t.substr(name_end, colon - name_end);
  line.value = t.substr(colon + 1);
}

bool DeclaresQuotedPrintable(const std::string& line) {
  bool quoted = false;
  std::string head;
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) break;
    head += Upper(c);
  }
  return head.size() < line.size() && head.find("QUOTED-PRINTABLE") != std::string::npos;
}

// The properties as the vCard reader unfolds them from its lines (ended by LF, CR or CR LF),
// with where each lies in the bytes.
std::vector<CardLine> CardLines(std::string_view card) {
  const std::vector<TextLine> physical = SplitTextLines(card);
  const auto end_of = [&](std::size_t k) {
    const std::string_view t = physical[k].text;
    std::size_t end = static_cast<std::size_t>(t.data() - card.data()) + t.size();
    if (end < card.size() && card[end] == '\r') ++end;
    if (end < card.size() && card[end] == '\n') ++end;
    return end;
  };
  std::vector<CardLine> lines;
  std::size_t k = 0;
  while (k < physical.size()) {
    CardLine line;
    line.begin = static_cast<std::size_t>(physical[k].text.data() - card.data());
    line.unfolded = std::string(physical[k].text);
    line.end = end_of(k);
    ++k;
    // A blank at the start continues the line; in 2.1 so does the line after a
    // quoted-printable value that ends in "=".
    std::optional<bool> qp;
    for (;;) {
      if (k < physical.size() && !physical[k].text.empty() &&
          (physical[k].text[0] == ' ' || physical[k].text[0] == '\t')) {
        line.unfolded.append(physical[k].text.substr(1));
      } else if (k < physical.size() && !line.unfolded.empty() && line.unfolded.back() == '=' &&
                 (qp ? *qp : *(qp = DeclaresQuotedPrintable(line.unfolded)))) {
        line.unfolded.pop_back();
        line.unfolded.append(physical[k].text);
      } else {
        break;
      }
      line.end = end_of(k);
      ++k;
    }
    lines.push_back(std::move(line));
  }
  for (CardLine& line : lines) Split(line);
  return lines;
}

// The line end the card uses, for the lines written into it.
std::string LineEnd(std::string_view card) {
  const std::size_t at = card.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\r\n";
  if (card[at] == '\n') return "\n";
  return at + 1 < card.size() && card[at + 1] == '\n' ? "\r\n" : "\r";
}

std::string Utf8(const Text& cp437) {
  return Cp437ToUtf8(cp437);
}

// A text value with its special characters escaped; `component` escapes ';' as well.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    out += c;
  }
  return out;
}

// Writes a property at 75 octets a line, never inside a UTF-8 sequence.
std::string Folded(const std::string& line, const std::string& eol) {
  std::string out;
  std::size_t width = 0;
  for (const char c : line) {
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (width >= 75 && !continuation) {
      out += eol + " ";
      width = 1;
    }
    out += c;
    ++width;
  }
  return out + eol;
}

// Each parameter of ";A=1;B="x;y"" without its semicolon: a quoted value keeps its semicolons.
std::vector<std::string> ParamTexts(const std::string& params) {
  std::vector<std::string> texts;
  std::size_t i = 0;
  while (i < params.size()) {
    std::size_t j = i + 1;
    bool quoted = false;
    while (j < params.size() && (quoted || params[j] != ';')) {
      if (params[j] == '"') quoted = !quoted;
      ++j;
    }
    texts.push_back(params.substr(i + 1, j - i - 1));
    i = j;
  }
  return texts;
}

// The parameters without those that said how the old value was encoded, and without LABEL.
std::string KeptParams(const std::string& params, bool keep_label) {
  std::string out;
  for (const std::string& param : ParamTexts(params)) {
    std::string name = param.substr(0, param.find('='));
    for (char& c : name) c = Upper(c);
    const bool encoding = name == "ENCODING" || name == "CHARSET" || name == "QUOTED-PRINTABLE";
    if (!encoding && (keep_label || name != "LABEL")) out += ";" + param;
  }
  return out;
}

std::optional<std::string> ParamValue(const std::string& params, const std::string& wanted) {
  for (const std::string& param : ParamTexts(params)) {
    const std::size_t eq = param.find('=');
    std::string name = param.substr(0, eq);
    for (char& c : name) c = Upper(c);
    if (name == wanted) return eq == std::string::npos ? "" : param.substr(eq + 1);
  }
  return std::nullopt;
}

// The parameters as the vCard reader takes them: upper-case names ("" for a bare value, a type
// in 2.1) and values without their quotes.
std::vector<std::pair<std::string, std::string>> ParamsOf(const std::string& params) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& text : ParamTexts(params)) {
    const std::size_t eq = text.find('=');
    std::string name = eq == std::string::npos ? "" : text.substr(0, eq);
    for (char& c : name) c = Upper(c);
    std::string value;
    for (const char c : eq == std::string::npos ? text : text.substr(eq + 1)) {
      if (c != '"') value += Upper(c);
    }
    out.emplace_back(name, value);
  }
  return out;
}

bool HasType(const std::string& params, const std::string& word) {
  for (const auto& [name, value] : ParamsOf(params)) {
    if (!name.empty() && name != "TYPE") continue;
    std::size_t b = 0;
    while (b <= value.size()) {
      std::size_t e = value.find(',', b);
      if (e == std::string::npos) e = value.size();
      if (value.compare(b, e - b, word) == 0) return true;
      b = e + 1;
    }
  }
  return false;
}

// The kinds of address a property names, for telling which LABEL goes with which ADR.
std::string Types(const std::string& params) {
  std::string types;
  for (const char* word : {"HOME", "WORK", "POSTAL", "PARCEL", "DOM", "INTL", "OTHER"}) {
    if (HasType(params, word)) types += std::string(word) + ",";
  }
  return types;
}

bool Preferred(const CardLine& line) {
  if (HasType(line.params, "PREF")) return true;
  for (const auto& [name, value] : ParamsOf(line.params)) {
    if (name == "PREF") return true;
  }
  return false;
}

std::string LabelText(const NameRecord& r) {
  return Escaped(Utf8(r.address1)) + "\\n" + Escaped(Utf8(r.address2)) + "\\n" +
         Escaped(Utf8(r.address3)) + "\\n" + Escaped(Utf8(r.address4));
}

// A 4.0 LABEL parameter, quoted, with the caret escapes of RFC 6868.
std::string LabelParameter(const NameRecord& r) {
  std::string out = ";LABEL=\"";
  for (int i = 1; i <= 4; ++i) {
    if (i > 1) out += "^n";
    for (const char c : Utf8(FieldOf(r, i))) {
      if (c == '^') {
        out += "^^";
      } else if (c == '\\') {
        out += "\\\\";  // readers take a backslash in a label as an escape, as in a value
      } else if (c == '"') {
        out += "^'";
      } else {
        out += c;
      }
    }
  }
  return out + "\"";
}

void Trim(std::string& s) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// "city, region postcode" back into its parts; a line of another form is the city.
void ParseCityLine(const std::string& line, std::string& city, std::string& region,
                   std::string& postcode) {
  const std::size_t comma = line.rfind(", ");
  if (comma == std::string::npos) {
    city = line;
    return;
  }
  city = line.substr(0, comma);
  std::string rest = line.substr(comma + 2);
  Trim(rest);
  const std::size_t blank = rest.rfind(' ');
  if (blank != std::string::npos) {
    region = rest.substr(0, blank);
    postcode = rest.substr(blank + 1);
    Trim(region);
  } else if (rest.find_first_of("0123456789") != std::string::npos) {
    postcode = rest;
  } else {
    region = rest;
  }
}

std::string NameParts(const std::string& name) {
  // family;given: the last word is taken for the family name, as a list of names sorts by it.
  const std::size_t blank = name.rfind(' ');
  if (blank == std::string::npos) return Escaped(name) + ";;;;";
  return Escaped(name.substr(blank + 1)) + ";" + Escaped(name.substr(0, blank)) + ";;;";
}

bool SameAddress(const NameRecord& a, const NameRecord& b) {
  return a.address1 == b.address1 && a.address2 == b.address2 && a.address3 == b.address3 &&
         a.address4 == b.address4;
}

}  // namespace

std::string AddressParts(const NameRecord& record) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 4; ++i) {
    if (!FieldOf(record, i).empty()) lines.push_back(Utf8(FieldOf(record, i)));
  }
  std::array<std::string, 7> parts;  // PO box, extended, street, city, region, postcode, country
  if (!lines.empty()) parts[2] = lines[0];
  if (lines.size() == 2) ParseCityLine(lines[1], parts[3], parts[4], parts[5]);
  const auto city_like = [](const std::string& line) {
    return line.find_first_of("0123456789") != std::string::npos ||
           line.find(", ") != std::string::npos;
  };
  if (lines.size() == 3 && !city_like(lines[2])) {
    // Street, city, country.
    ParseCityLine(lines[1], parts[3], parts[4], parts[5]);
    parts[6] = lines[2];
  } else if (lines.size() >= 3) {
    parts[1] = lines[1];
    ParseCityLine(lines[2], parts[3], parts[4], parts[5]);
  }
  if (lines.size() == 4) parts[6] = lines[3];
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ';';
    out += Escaped(parts[i]);
  }
  return out;
}

std::string RewriteCard(std::string_view card, const NameRecord& was, const NameRecord& now) {
  const std::vector<CardLine> lines = CardLines(card);
  const std::string eol = LineEnd(card);
  const bool name_changed = was.name != now.name;
  const bool address_changed = !SameAddress(was, now);
  bool version4 = false;
  int fn = -1, n = -1, adr = -1, end = -1, version = -1, begin = -1;
  std::vector<int> labels;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const CardLine& l = lines[i];
    if (l.name == "BEGIN" && begin < 0) {
      begin = i;
    } else if (l.name == "VERSION") {
      version = i;
      version4 = l.value.starts_with("4");
    } else if (l.name == "FN" && fn < 0) {
      fn = i;
    } else if (l.name == "N" && n < 0) {
      n = i;
    } else if (l.name == "ADR") {
      // The address the readers take: the first preferred one, else the first.
      if (adr < 0 || (Preferred(l) && !Preferred(lines[adr]))) adr = i;
    } else if (l.name == "LABEL") {
      labels.push_back(i);
    } else if (l.name == "END" && end < 0) {
      end = i;
    }
  }
  if (end < 0) end = static_cast<int>(lines.size());
  // What goes in place of a line (nullopt: the line as it was), and what is put before one.
  std::vector<std::optional<std::string>> replaced(lines.size() + 1);
  std::vector<std::string> before(lines.size() + 1);
  const int after_version = version >= 0 ? version + 1 : begin + 1;

  if (name_changed) {
    const std::string name = Utf8(now.name);
    if (fn >= 0) {
      replaced[fn] = Folded("FN" + KeptParams(lines[fn].params, true) + ":" + Escaped(name), eol);
    } else {
      before[after_version] += Folded("FN:" + Escaped(name), eol);
    }
    if (n >= 0) {
      replaced[n] = Folded("N" + KeptParams(lines[n].params, true) + ":" + NameParts(name), eol);
    }
    // A reader goes on to a further FN or N when the first is empty: the name is the first's.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool further = (lines[i].name == "FN" && static_cast<int>(i) != fn) ||
                           (lines[i].name == "N" && static_cast<int>(i) != n);
      if (further) replaced[i] = "";
    }
  }
  if (address_changed) {
    const std::string parts = AddressParts(now);
    if (adr < 0) {
      before[end] +=
          Folded("ADR;TYPE=postal" + (version4 ? LabelParameter(now) : "") + ":" + parts, eol);
      if (!version4) before[end] += Folded("LABEL;TYPE=postal:" + LabelText(now), eol);
    } else {
      const CardLine& a = lines[adr];
      const bool label_param = ParamValue(a.params, "LABEL").has_value();
      // A 4.0 card keeps its label in ADR, and so does a card that already has it there.
      const bool param = label_param || version4;
      replaced[adr] = Folded(
          "ADR" + KeptParams(a.params, false) + (param ? LabelParameter(now) : "") + ":" + parts,
          eol);
      if (!param) {
        // The label of the same types as the address goes; a new one with the address's own
        // parameters comes before every other label, where the readers look first. Another
        // address's label stays.
        for (const int l : labels) {
          if (Types(lines[l].params) == Types(a.params)) {
            replaced[l] = "";
            break;
          }
        }
        const int at = labels.empty() ? adr + 1 : std::min(labels.front(), adr + 1);
        before[at] += Folded("LABEL" + KeptParams(a.params, false) + ":" + LabelText(now), eol);
      }
    }
  }
  std::string out;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    out += before[i];
    if (i == lines.size()) break;
    if (replaced[i]) {
      out += *replaced[i];
    } else {
      out.append(card.substr(lines[i].begin, lines[i].end - lines[i].begin));
    }
  }
  return out;
}

std::string NewCard(const NameRecord& record, const std::string& uid) {
  std::string card = WriteVCards({RecordFields{record.name, record.address1, record.address2,
                                               record.address3, record.address4}});
  const std::string version = "VERSION:3.0\r\n";
  card.insert(card.find(version) + version.size(), "UID:" + uid + "\r\n");
  return card;
}

}  // namespace tavex
