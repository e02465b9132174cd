#include "exchange/vcard_reader.h"

#include <cctype>
#include <optional>
#include <string>

#include "exchange/charset.h"
#include "exchange/input_error.h"
#include "exchange/text_lines.h"

namespace tavex {

namespace {

struct Param {
  std::string name;   // upper-cased; "" for a 2.1 value without a name (HOME, QUOTED-PRINTABLE)
  std::string value;  // quotes taken off
};

struct Property {
  int line = 0;
  std::string name;  // upper-cased, group taken off
  std::vector<Param> params;
  std::string value;
};

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsBlank(std::string_view s) {
  for (const char c : s) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// The part before the first colon outside double quotes, where the parameters are.
std::size_t ValueStart(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

bool DeclaresQuotedPrintable(std::string_view line) {
  const std::size_t colon = ValueStart(line);
  if (colon == std::string_view::npos) return false;
  return Upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

Property ParseProperty(int number, std::string_view line) {
  const std::size_t colon = ValueStart(line);
  if (colon == std::string_view::npos) throw InputError(number, "a line that is no property");
  Property p;
  p.line = number;
  p.value = std::string(line.substr(colon + 1));
  const std::string_view head = line.substr(0, colon);
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  for (const char c : head) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  pieces.push_back(piece);
  std::string name = Upper(pieces[0]);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  if (name.empty()) throw InputError(number, "a property without a name");
  p.name = name;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    Param param;
    const std::string& text = pieces[k];
    const std::size_t eq = text.find('=');
    std::string value = eq == std::string::npos ? text : text.substr(eq + 1);
    if (eq != std::string::npos) param.name = Upper(text.substr(0, eq));
    // A quoted value keeps what is between the quotes.
    std::string unquoted;
    for (const char c : value) {
      if (c != '"') unquoted += c;
    }
    param.value = unquoted;
    p.params.push_back(std::move(param));
  }
  return p;
}

std::optional<std::string> ParamValue(const Property& p, const char* name) {
  for (const Param& param : p.params) {
    if (param.name == name) return param.value;
  }
  return std::nullopt;
}

// The value has this word among its TYPE values (or, in 2.1, as a bare parameter).
bool HasType(const Property& p, const std::string& word) {
  for (const Param& param : p.params) {
    if (!param.name.empty() && param.name != "TYPE") continue;
    std::size_t b = 0;
    const std::string v = Upper(param.value);
    while (b <= v.size()) {
      std::size_t e = v.find(',', b);
      if (e == std::string::npos) e = v.size();
      if (v.compare(b, e - b, word) == 0) return true;
      b = e + 1;
    }
  }
  return false;
}

std::string Types(const Property& p) {
  std::string types;
  for (const char* word : {"HOME", "WORK", "POSTAL", "PARCEL", "DOM", "INTL", "OTHER"}) {
    if (HasType(p, word)) types += word, types += ',';
  }
  return types;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '=' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];  // a stray "=" stands for itself
    }
  }
  return out;
}

// The property's value as UTF-8, with its transfer encoding and character set undone.
std::string DecodedValue(const Property& p, std::string_view file_charset) {
  std::string value = p.value;
  const auto encoding = ParamValue(p, "ENCODING");
  bool qp = encoding && Upper(*encoding) == "QUOTED-PRINTABLE";
  for (const Param& param : p.params) {
    qp |= param.name.empty() && Upper(param.value) == "QUOTED-PRINTABLE";
  }
  if (qp) value = DecodeQuotedPrintable(value);
  const auto charset = ParamValue(p, "CHARSET");
  return ConvertToUtf8(value, charset ? std::string_view(*charset) : file_charset, p.line);
}

// Splits on the separators that no backslash escapes, then undoes the escapes.
std::vector<std::string> Components(const std::string& value, char separator) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      if (next == 'n' || next == 'N') {
        parts.back() += '\n';
      } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
        parts.back() += next;
      } else {
        parts.back() += '\\';
        parts.back() += next;
      }
    } else if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string TextValue(const std::string& value) {
  return Components(value, '\0')[0];
}

std::string Part(const std::vector<std::string>& parts, std::size_t i) {
  return i < parts.size() ? std::string(TrimBlanks(parts[i])) : std::string();
}

// A 4.0 LABEL parameter: its line breaks are written \n or, after RFC 6868, ^n.
std::string LabelParameter(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if ((raw[i] == '\\' || raw[i] == '^') && i + 1 < raw.size()) {
      const char next = raw[i + 1];
      if (next == 'n' || next == 'N') {
        out += '\n';
        ++i;
        continue;
      }
      if (raw[i] == '^' && (next == '^' || next == '\'')) {
        out += next == '^' ? '^' : '"';
        ++i;
        continue;
      }
      if (raw[i] == '\\' && (next == '\\' || next == ',' || next == ';')) {
        out += next;
        ++i;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

std::vector<std::string> LabelLines(const std::string& label) {
  std::vector<std::string> out;
  for (const TextLine& line : SplitTextLines(label)) out.emplace_back(line.text);
  return out;
}

struct Card {
  int begin_line = 0;
  std::vector<Property> properties;
};

bool Preferred(const Property& p) {
  if (HasType(p, "PREF")) return true;
  const auto pref = ParamValue(p, "PREF");
  return pref.has_value();
}

Contact ContactOf(const Card& card, std::string_view charset) {
  const auto DecodedValue = [&](const Property& p) { return tavex::DecodedValue(p, charset); };
  Contact contact;
  contact.line = card.begin_line;
  std::string fn, n, org;
  const Property* adr = nullptr;
  std::vector<const Property*> labels;
  for (const Property& p : card.properties) {
    if (p.name == "FN" && fn.empty()) {
      fn = TextValue(DecodedValue(p));
    } else if (p.name == "N" && n.empty()) {
      const auto parts = Components(DecodedValue(p), ';');
      // family;given;additional;prefix;suffix, written in the order of speech.
      contact.prefix = Part(parts, 3);
      for (const std::size_t i : {3u, 1u, 2u, 0u, 4u}) {
        const std::string part = Part(parts, i);
        if (part.empty()) continue;
        if (!n.empty()) n += ' ';
        n += part;
      }
    } else if (p.name == "ORG" && org.empty()) {
      org = Part(Components(DecodedValue(p), ';'), 0);
    } else if (p.name == "ADR") {
      if (!adr || (Preferred(p) && !Preferred(*adr))) adr = &p;
    } else if (p.name == "LABEL") {
      labels.push_back(&p);
    }
  }
  contact.name = !fn.empty() ? fn : n;
  contact.company = org;
  std::string label;
  if (adr) {
    const auto parts = Components(DecodedValue(*adr), ';');
    PostalAddress& a = contact.address;
    a.po_box = Part(parts, 0);
    a.extended = Part(parts, 1);
    a.street = Part(parts, 2);
    a.city = Part(parts, 3);
    a.region = Part(parts, 4);
    a.postcode = Part(parts, 5);
    a.country = Part(parts, 6);
    contact.work = HasType(*adr, "WORK");
    if (const auto param = ParamValue(*adr, "LABEL")) {
      label = LabelParameter(ConvertToUtf8(*param, "UTF-8", adr->line));
    }
  }
  if (label.empty() && !labels.empty()) {
    const Property* chosen = labels.front();
    if (adr) {
      for (const Property* l : labels) {
        if (Types(*l) == Types(*adr)) {
          chosen = l;
          break;
        }
      }
    }
    label = TextValue(DecodedValue(*chosen));
  }
  if (!label.empty()) contact.lines = LabelLines(label);
  return contact;
}

}  // namespace

bool LooksLikeVCard(std::string_view bytes) {
  for (const TextLine& line : SplitTextLines(bytes.substr(0, 4096))) {
    if (IsBlank(line.text)) continue;
    std::string_view t = line.text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return Upper(t) == "BEGIN:VCARD";
  }
  return false;
}

std::vector<Contact> ReadVCardContacts(std::string_view bytes) {
  return ReadVCardContacts(bytes, "UTF-8");
}

std::vector<Contact> ReadVCardContacts(std::string_view bytes, std::string_view charset) {
  const std::vector<TextLine> physical = SplitTextLines(bytes);
  std::vector<Contact> contacts;
  std::optional<Card> card;
  std::size_t i = 0;
  while (i < physical.size()) {
    const int number = physical[i].number;
    std::string line(physical[i].text);
    ++i;
    // Unfold: a line that starts with a blank continues the one before; in 2.1 a
    // quoted-printable value ending in "=" goes on at the start of the next line.
    std::optional<bool> qp;  // worked out once: the line only grows
    for (;;) {
      if (i < physical.size() && !physical[i].text.empty() &&
          (physical[i].text[0] == ' ' || physical[i].text[0] == '\t')) {
        line.append(physical[i].text.substr(1));
        ++i;
      } else if (i < physical.size() && !line.empty() && line.back() == '=' &&
                 (qp ? *qp : *(qp = DeclaresQuotedPrintable(line)))) {
        line.pop_back();
        line.append(physical[i].text);
        ++i;
      } else {
        break;
      }
    }
    if (IsBlank(line)) continue;
    Property p = ParseProperty(number, line);
    const bool begin_or_end = p.name == "BEGIN" || p.name == "END";
    const std::string value = begin_or_end ? Upper(TrimBlanks(p.value)) : std::string();
    if (p.name == "BEGIN" && value == "VCARD") {
      if (card) {
        throw InputError(card->begin_line, "a card (BEGIN:VCARD) without END:VCARD");
      }
      card.emplace();
      card->begin_line = number;
    } else if (p.name == "END" && value == "VCARD") {
      if (!card) throw InputError(number, "END:VCARD without BEGIN:VCARD");
      contacts.push_back(ContactOf(*card, charset));
      card.reset();
    } else if (!card) {
      throw InputError(number, "text outside a card");
    } else {
      card->properties.push_back(std::move(p));
    }
  }
  if (card) throw InputError(card->begin_line, "a card (BEGIN:VCARD) without END:VCARD");
  return contacts;
}

}  // namespace tavex
