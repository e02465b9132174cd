// A contact as the readers bring it in: a name and a postal address, UTF-8 text, before it is
// laid out as the five fields of a names record.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace tavex {

struct PostalAddress {
  std::string po_box;
  std::string extended;  // flat, building, "c/o"
  std::string street;
  std::string city;
  std::string region;  // state, province
  std::string postcode;
  std::string country;
};

struct Contact {
  int line = 0;  // where the contact begins in its file, 1-based
  std::string name;
  PostalAddress address;
  // The address already written as lines (a vCard LABEL, CSV columns Address 1-4): taken as
  // they are instead of being laid out from the parts.
  std::optional<std::array<std::string, 4>> lines;
  // Set when the reader found the contact's text malformed (a CSV row with more cells than
  // its header names): why it cannot be taken as it stands. The import refuses it so.
  std::string refusal;
};

}  // namespace tavex
