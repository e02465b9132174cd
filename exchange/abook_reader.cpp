#include "exchange/abook_reader.h"

#include <cctype>
#include <optional>
#include <string>

#include "exchange/charset.h"
#include "exchange/input_error.h"
#include "exchange/text_lines.h"

namespace tavex {

namespace {

// "format", "0", "12": the name between the brackets, or nothing for a line that is no section.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return TrimBlanks(line.substr(1, line.size() - 2));
}

bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool Skipped(std::string_view line) {
  line = TrimBlanks(line);
  return line.empty() || line.front() == '#';
}

}  // namespace

bool LooksLikeAbook(std::string_view text) {
  for (const TextLine& line : SplitTextLines(text.substr(0, 4096))) {
    if (Skipped(line.text)) continue;
    const auto name = SectionName(line.text);
    return name && (*name == "format" || IsNumber(*name));
  }
  return false;
}

std::vector<Contact> ReadAbookContacts(std::string_view text) {
  CheckUtf8(text, 0);
  std::vector<Contact> contacts;
  bool in_contact = false;
  bool in_section = false;
  for (const TextLine& text_line : SplitTextLines(text)) {
    const int number = text_line.number;
    const std::string_view line = text_line.text;
    if (Skipped(line)) continue;
    if (const auto name = SectionName(line)) {
      in_section = true;
      in_contact = IsNumber(*name);
      if (in_contact) {
        contacts.emplace_back();
        contacts.back().line = number;
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw InputError(number, "a line that is neither a [section] nor key=value");
    }
    if (!in_section) throw InputError(number, "key=value before the first [section]");
    if (!in_contact) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string value(TrimBlanks(line.substr(eq + 1)));
    Contact& c = contacts.back();
    PostalAddress& a = c.address;
    std::string* field = key == "name"      ? &c.name
                         : key == "address" ? &a.street
                         : key == "city"    ? &a.city
                         : key == "state"   ? &a.region
                         : key == "zip"     ? &a.postcode
                         : key == "country" ? &a.country
                                            : nullptr;
    if (key == "address2" && !value.empty()) {
      // abook's second street line.
      if (!a.street.empty()) a.street += '\n';
      a.street += value;
      continue;
    }
    if (field) *field = value;
  }
  return contacts;
}

}  // namespace tavex
