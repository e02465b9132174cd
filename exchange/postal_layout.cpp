#include "exchange/postal_layout.h"

#include <vector>

namespace tavex {

namespace {

// A line break inside one field (a street cell of two lines) cannot be stored: the lines are
// joined on one.
std::string OneLine(const std::string& text) {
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

void Join(std::string& out, const std::string& separator, const std::string& part) {
  if (part.empty()) return;
  if (!out.empty()) out += separator;
  out += part;
}

}  // namespace

std::string CityLine(const PostalAddress& a) {
  std::string line = a.city;
  Join(line, ", ", a.region);
  Join(line, " ", a.postcode);
  return line;
}

ContactFields LayOutContact(const Contact& contact) {
  ContactFields fields;
  fields[0] = OneLine(contact.name);
  if (contact.lines) {
    for (int i = 0; i < 4; ++i) fields[i + 1] = OneLine((*contact.lines)[i]);
    return fields;
  }
  const PostalAddress& a = contact.address;
  std::string second = a.extended;
  Join(second, ", ", a.po_box);
  std::vector<std::string> lines;
  if (!a.street.empty()) lines.push_back(a.street);
  if (!second.empty()) lines.push_back(second);
  if (const std::string city = CityLine(a); !city.empty()) lines.push_back(city);
  if (!a.country.empty()) lines.push_back(a.country);
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) fields[i + 1] = OneLine(lines[i]);
  return fields;
}

}  // namespace tavex
