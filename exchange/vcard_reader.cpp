#include "exchange/vcard_reader.h"

#include <cstring>
#include <optional>
#include <string>

#include "console/base/text.h"
#include "exchange/charset.h"
#include "exchange/input_error.h"
#include "exchange/text_lines.h"

namespace tavex {

namespace {

struct Param {
  std::string name;   // upper-cased; "" for a 2.1 value without a name (HOME, QUOTED-PRINTABLE)
  std::string value;  // quotes taken off
};

// A property the contact is made of, kept until its card ends.
struct Property {
  int line = 0;
  std::vector<Param> params;
  std::size_t param_count = 0;  // the first ones of `params` in use; the others keep capacity
  std::string value;
};

// The programs run in the C locale, where toupper changes a-z alone.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

void UpperInPlace(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

std::string Upper(std::string_view s) {
  std::string out(s);
  UpperInPlace(out);
  return out;
}

bool SameUpper(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (UpperAscii(s[i]) != upper[i]) return false;
  }
  return true;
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

// The parameters of a head (the text before the value's colon), after its name.
void ParseParams(std::string_view head, Property& p) {
  p.param_count = 0;
  bool quoted = false;
  std::size_t begin = std::string_view::npos;  // of the piece being read; npos in the name
  const auto piece_done = [&](std::size_t end) {
    if (begin == std::string_view::npos) return;
    const std::string_view text = head.substr(begin, end - begin);
    if (p.param_count == p.params.size()) p.params.emplace_back();
    Param& param = p.params[p.param_count++];
    const std::size_t eq = text.find('=');
    param.name.clear();
    if (eq != std::string_view::npos) {
      param.name.assign(text.substr(0, eq));
      UpperInPlace(param.name);
    }
    // A quoted value keeps what is between the quotes.
    param.value.clear();
    for (const char c : eq == std::string_view::npos ? text : text.substr(eq + 1)) {
      if (c != '"') param.value += c;
    }
  };
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      piece_done(i);
      begin = i + 1;
    }
  }
  piece_done(head.size());
}

const std::string* ParamValue(const Property& p, const char* name) {
  for (std::size_t k = 0; k < p.param_count; ++k) {
    if (p.params[k].name == name) return &p.params[k].value;
  }
  return nullptr;
}

// The value has this word among its TYPE values (or, in 2.1, as a bare parameter).
bool HasType(const Property& p, std::string_view word) {
  for (std::size_t k = 0; k < p.param_count; ++k) {
    const Param& param = p.params[k];
    if (!param.name.empty() && param.name != "TYPE") continue;
    const std::string_view v = param.value;
    std::size_t b = 0;
    while (b <= v.size()) {
      std::size_t e = v.find(',', b);
      if (e == std::string_view::npos) e = v.size();
      if (SameUpper(v.substr(b, e - b), word)) return true;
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

bool Preferred(const Property& p) {
  return HasType(p, "PREF") || ParamValue(p, "PREF") != nullptr;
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

// The property's value as UTF-8 into `out`, with its transfer encoding and character set
// undone.
void DecodeValue(const Property& p, std::string_view value, const std::string& file_charset,
                 std::string& out) {
  const std::string* encoding = ParamValue(p, "ENCODING");
  bool qp = encoding && SameUpper(*encoding, "QUOTED-PRINTABLE");
  for (std::size_t k = 0; k < p.param_count; ++k) {
    qp |= p.params[k].name.empty() && SameUpper(p.params[k].value, "QUOTED-PRINTABLE");
  }
  std::string decoded;
  if (qp) {
    decoded = DecodeQuotedPrintable(value);
    value = decoded;
  }
  const std::string* charset = ParamValue(p, "CHARSET");
  const std::string_view set = charset ? std::string_view(*charset) : file_charset;
  if (SameIgnoringCase(set, "UTF-8") || SameIgnoringCase(set, "UTF8")) {
    CheckUtf8(value, p.line);
    out.assign(value);
    return;
  }
  out = ConvertToUtf8(value, set, p.line);
}

// The parts of a value between the separators that no backslash escapes, the escapes undone;
// `parts` keeps its strings' capacity, the count in use is given back.
std::size_t Components(std::string_view value, char separator, std::vector<std::string>& parts) {
  std::size_t count = 1;
  if (parts.empty()) parts.emplace_back();
  parts[0].clear();
  std::string* part = &parts[0];
  const char* p = value.data();
  const std::size_t n = value.size();
  std::size_t i = 0;
  while (i < n) {
    // The text up to the next backslash or separator goes as it is.
    std::size_t run = i;
    while (run < n && p[run] != '\\' && p[run] != separator) ++run;
    part->append(p + i, run - i);
    i = run;
    if (i >= n) break;
    if (p[i] == '\\' && i + 1 < n) {
      const char next = p[++i];
      if (next == 'n' || next == 'N') {
        *part += '\n';
      } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
        *part += next;
      } else {
        *part += '\\';
        *part += next;
      }
    } else if (p[i] == separator) {
      if (count == parts.size()) parts.emplace_back();
      part = &parts[count++];
      part->clear();
    } else {
      *part += p[i];
    }
    ++i;
  }
  return count;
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

enum class Name { kOther, kBegin, kEnd, kFn, kN, kOrg, kAdr, kLabel };

Name NameOf(std::string_view upper) {
  static const std::pair<const char*, Name> kNames[] = {
      {"BEGIN", Name::kBegin}, {"END", Name::kEnd}, {"FN", Name::kFn},       {"N", Name::kN},
      {"ORG", Name::kOrg},     {"ADR", Name::kAdr}, {"LABEL", Name::kLabel},
  };
  for (const auto& [text, name] : kNames) {
    if (upper == text) return name;
  }
  return Name::kOther;
}

}  // namespace

struct VCardReader::State {
  State(TextWindow& window, std::string charset) : lines(window), charset(std::move(charset)) {}

  // The next logical line (folded lines joined) into `line`; false at the end.
  bool NextLogical();
  // Takes a property of the card that the contact is made of, as the card's text goes by.
  void Take(Name name, std::string_view head, std::string_view value, int number);
  void MakeContact(Contact& contact);

  LineReader lines;
  std::string charset;
  TextLine peek{};
  bool have_peek = false;
  std::string line;
  int number = 0;

  bool in_card = false;
  int begin_line = 0;
  // What the card's text gives the contact so far, decoded in the order of the card as a
  // reader of the whole card decodes it; the first failure is kept for the card's end.
  std::string fn, n, org, prefix;
  std::optional<InputError> failed;
  Property property;  // the one being taken apart
  Property adr;
  bool have_adr = false;
  std::vector<Property> labels;
  std::size_t label_count = 0;
  std::vector<std::string> parts;
  std::string decoded;
};

bool VCardReader::State::NextLogical() {
  if (!have_peek && !lines.Next(peek)) return false;
  have_peek = false;
  number = peek.number;
  line.assign(peek.text);
  // Unfold: a line that starts with a blank continues the one before; in 2.1 a
  // quoted-printable value ending in "=" goes on at the start of the next line.
  std::optional<bool> qp;  // worked out once: the line only grows
  while (lines.Next(peek)) {
    if (!peek.text.empty() && (peek.text[0] == ' ' || peek.text[0] == '\t')) {
      line.append(peek.text.substr(1));
    } else if (!line.empty() && line.back() == '=' &&
               (qp ? *qp : *(qp = DeclaresQuotedPrintable(line)))) {
      line.pop_back();
      line.append(peek.text);
    } else {
      have_peek = true;
      break;
    }
  }
  return true;
}

void VCardReader::State::Take(Name name, std::string_view head, std::string_view value,
                              int number) {
  Property& p = property;
  p.line = number;
  ParseParams(head, p);
  if (name == Name::kAdr) {
    if (!have_adr || (Preferred(p) && !Preferred(adr))) {
      std::swap(adr, p);
      adr.value.assign(value);
      have_adr = true;
    }
    return;
  }
  if (name == Name::kLabel) {
    if (label_count == labels.size()) labels.emplace_back();
    std::swap(labels[label_count], p);
    labels[label_count++].value.assign(value);
    return;
  }
  if (failed) return;
  try {
    if (name == Name::kFn && fn.empty()) {
      DecodeValue(p, value, charset, decoded);
      Components(decoded, '\0', parts);
      fn = parts[0];
    } else if (name == Name::kN && n.empty()) {
      DecodeValue(p, value, charset, decoded);
      const std::size_t count = Components(decoded, ';', parts);
      const auto part = [&](std::size_t i) {
        return i < count ? TrimBlanks(parts[i]) : std::string_view();
      };
      // family;given;additional;prefix;suffix, written in the order of speech.
      prefix.assign(part(3));
      for (const std::size_t i : {3u, 1u, 2u, 0u, 4u}) {
        const std::string_view text = part(i);
        if (text.empty()) continue;
        if (!n.empty()) n += ' ';
        n += text;
      }
    } else if (name == Name::kOrg && org.empty()) {
      DecodeValue(p, value, charset, decoded);
      Components(decoded, ';', parts);
      org.assign(TrimBlanks(parts[0]));
    }
  } catch (const InputError& e) {
    failed = e;
  }
}

void VCardReader::State::MakeContact(Contact& contact) {
  if (failed) throw *failed;
  contact.line = begin_line;
  contact.name = !fn.empty() ? fn : n;
  contact.prefix = prefix;
  contact.company = org;
  contact.work = false;
  for (std::string* part : {&contact.address.po_box, &contact.address.extended,
                            &contact.address.street, &contact.address.city, &contact.address.region,
                            &contact.address.postcode, &contact.address.country}) {
    part->clear();
  }
  contact.lines.reset();
  contact.refusal.clear();
  std::string label;
  if (have_adr) {
    DecodeValue(adr, adr.value, charset, decoded);
    const std::size_t count = Components(decoded, ';', parts);
    const auto part = [&](std::size_t i) {
      return i < count ? TrimBlanks(parts[i]) : std::string_view();
    };
    PostalAddress& a = contact.address;
    a.po_box.assign(part(0));
    a.extended.assign(part(1));
    a.street.assign(part(2));
    a.city.assign(part(3));
    a.region.assign(part(4));
    a.postcode.assign(part(5));
    a.country.assign(part(6));
    contact.work = HasType(adr, "WORK");
    if (const std::string* param = ParamValue(adr, "LABEL")) {
      label = LabelParameter(ConvertToUtf8(*param, "UTF-8", adr.line));
    }
  }
  if (label.empty() && label_count > 0) {
    const Property* chosen = &labels[0];
    if (have_adr) {
      const std::string types = Types(adr);
      for (std::size_t k = 0; k < label_count; ++k) {
        if (Types(labels[k]) == types) {
          chosen = &labels[k];
          break;
        }
      }
    }
    DecodeValue(*chosen, chosen->value, charset, decoded);
    Components(decoded, '\0', parts);
    label = parts[0];
  }
  if (!label.empty()) contact.lines = LabelLines(label);
}

VCardReader::VCardReader(TextWindow& window, std::string charset)
    : s_(std::make_unique<State>(window, std::move(charset))) {}

VCardReader::~VCardReader() = default;

bool VCardReader::Next(Contact& contact) {
  State& s = *s_;
  char name_bytes[16];
  while (s.NextLogical()) {
    const std::string_view line = s.line;
    if (IsBlank(line)) continue;
    const std::size_t colon = ValueStart(line);
    if (colon == std::string_view::npos) throw InputError(s.number, "a line that is no property");
    const std::string_view head = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    // The name: up to the first semicolon outside quotes, without its group.
    std::size_t end = 0;
    for (bool quoted = false; end < head.size(); ++end) {
      if (head[end] == '"') quoted = !quoted;
      if (head[end] == ';' && !quoted) break;
    }
    std::string_view raw_name = head.substr(0, end);
    if (const std::size_t dot = raw_name.rfind('.'); dot != std::string_view::npos) {
      raw_name.remove_prefix(dot + 1);
    }
    if (raw_name.empty()) throw InputError(s.number, "a property without a name");
    Name name = Name::kOther;
    if (raw_name.size() <= sizeof name_bytes) {
      for (std::size_t i = 0; i < raw_name.size(); ++i) {
        name_bytes[i] = UpperAscii(raw_name[i]);
      }
      name = NameOf(std::string_view(name_bytes, raw_name.size()));
    }
    const bool card_mark =
        (name == Name::kBegin || name == Name::kEnd) && SameUpper(TrimBlanks(value), "VCARD");
    if (card_mark && name == Name::kBegin) {
      if (s.in_card) {
        throw InputError(s.begin_line, "a card (BEGIN:VCARD) without END:VCARD");
      }
      s.in_card = true;
      s.begin_line = s.number;
      s.fn.clear();
      s.n.clear();
      s.org.clear();
      s.prefix.clear();
      s.failed.reset();
      s.have_adr = false;
      s.label_count = 0;
    } else if (card_mark) {
      if (!s.in_card) throw InputError(s.number, "END:VCARD without BEGIN:VCARD");
      s.in_card = false;
      s.MakeContact(contact);
      return true;
    } else if (!s.in_card) {
      throw InputError(s.number, "text outside a card");
    } else if (name != Name::kOther && name != Name::kBegin && name != Name::kEnd) {
      s.Take(name, head, value, s.number);
    }
  }
  if (s.in_card) throw InputError(s.begin_line, "a card (BEGIN:VCARD) without END:VCARD");
  return false;
}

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
  BytesInMemory source(bytes);
  TextWindow window(source, 0);
  VCardReader reader(window, std::string(charset));
  std::vector<Contact> contacts;
  Contact contact;
  while (reader.Next(contact)) contacts.push_back(contact);
  return contacts;
}

}  // namespace tavex
