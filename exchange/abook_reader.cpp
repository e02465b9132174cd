#include "exchange/abook_reader.h"

#include <cctype>
#include <optional>
#include <string>

#include "exchange/charset.h"
#include "exchange/input_error.h"
#include "exchange/text_input.h"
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

bool AbookReader::Next(Contact& c) {
  // A contact ends where the next section begins, or at the end of the text.
  bool open = next_line_ > 0;
  if (open) {
    c = Contact();
    c.line = next_line_;
    next_line_ = 0;
  }
  TextLine text_line;
  while (lines_.Next(text_line)) {
    const int number = text_line.number;
    const std::string_view line = text_line.text;
    if (Skipped(line)) continue;
    if (const auto name = SectionName(line)) {
      in_section_ = true;
      in_contact_ = IsNumber(*name);
      if (in_contact_) {
        if (open) {
          next_line_ = number;
          return true;
        }
        open = true;
        c = Contact();
        c.line = number;
      } else if (open) {
        return true;
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw InputError(number, "a line that is neither a [section] nor key=value");
    }
    if (!in_section_) throw InputError(number, "key=value before the first [section]");
    if (!in_contact_) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string_view value = TrimBlanks(line.substr(eq + 1));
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
    if (field) field->assign(value);
  }
  return open;
}

std::vector<Contact> ReadAbookContacts(std::string_view text) {
  CheckUtf8(text, 0);
  return ReadAllInMemory<AbookReader, Contact>(text);
}

}  // namespace tavex
