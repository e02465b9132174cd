// A contact as the readers bring it in: a name and a postal address, UTF-8 text, before it is
// laid out as the five fields of a names record.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavex {

struct PostalAddress {
  std::string po_box;
  std::string extended;  // flat, building, "c/o"
  std::string street;    // may hold several lines, one a line
  std::string city;
  std::string region;  // state, province
  std::string postcode;
  std::string country;
};

struct Contact {
  int line = 0;  // where the contact begins in its file, 1-based
  std::string name;
  std::string prefix;   // "Mr.", "Dr.": put before the name unless it starts with it
  std::string company;  // goes under the name when the address is a work address
  bool work = false;    // the address chosen is the contact's work address
  PostalAddress address;
  // The address already written as lines by its source (a vCard LABEL, Google's Formatted
  // column, CSV columns Address 1-4): taken as they are instead of being laid out from the
  // parts.
  std::optional<std::vector<std::string>> lines;
  // Set when the reader found the contact's text malformed (a CSV row with more cells than
  // its header names): why it cannot be taken as it stands. The import refuses it so.
  std::string refusal;
};

// Every part of a contact on one line, for telling two readings of a file apart (the tests, the
// fuzz targets) and for saying how they differ.
inline std::string EveryPartOf(const Contact& c) {
  const PostalAddress& a = c.address;
  std::string out = std::to_string(c.line) + '|' + c.name + '|' + c.prefix + '|' + c.company + '|' +
                    (c.work ? "work" : "") + '|' + a.po_box + '|' + a.extended + '|' + a.street +
                    '|' + a.city + '|' + a.region + '|' + a.postcode + '|' + a.country + '|' +
                    c.refusal;
  if (c.lines) {
    for (const std::string& line : *c.lines) out += "|>" + line;
  }
  return out;
}

}  // namespace tavex
