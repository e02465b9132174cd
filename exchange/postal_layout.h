// How a contact becomes the five fields of a names record: the name, then the address as the
// post of its country expects it (exchange/postal_formats.h), with empty lines closed up. An
// address given as lines is kept line for line. What does not fit in four lines goes in a
// stated order, and each such change is told in a note for the import report.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact.h"
#include "exchange/postal_formats.h"

namespace tavex {

using ContactFields = std::array<std::string, 5>;  // UTF-8, in file order

struct LayoutSettings {
  // ISO code of the importing user's own country: its country line is left out, and an
  // address without a country is laid out by its format. Empty: none.
  std::string home_country;
};

struct LaidOutContact {
  ContactFields fields;
  std::vector<std::string> notes;  // "Company left out for lack of room: ...", UTF-8
};

LaidOutContact LayOut(const Contact& contact, const LayoutSettings& settings);

// LayOut without a home country, the notes dropped.
ContactFields LayOutContact(const Contact& contact);

// The lines after the street that a format makes of the address's parts ("75002 Paris").
std::vector<std::string> LocalityLines(const PostalFormat& format, const PostalAddress& address);

// The five fields of a record read back into the parts of an address, by the format of the
// country its last line names (or of the home country, else the default): what the layout
// cannot place goes into `street`, one line a line.
PostalAddress AddressOfLines(const std::array<std::string, 4>& lines,
                             const LayoutSettings& settings);

// The parts AddressOfLines finds, as views of the lines it was given.
struct PostalParts {
  std::array<std::string_view, 4> street;  // the first street_lines of them
  std::size_t street_lines = 0;
  std::string_view city, region, postcode, country;
};

// AddressOfLines for a stream of records: the home country looked up once, nothing allocated
// for a record.
class AddressReader {
 public:
  explicit AddressReader(const LayoutSettings& settings);
  // The parts stay valid as long as the lines do.
  void Read(const std::array<std::string_view, 4>& lines, PostalParts& parts) const;

 private:
  const PostalFormat* home_;
};

}  // namespace tavex
