// Names records out to the formats other programs read: CSV with the columns Google Contacts
// or Thunderbird import (UTF-8 with a byte-order mark), vCard 3.0 or 4.0, and abook's address
// book. Fields are code page 437; each byte becomes the character the screen shows for it, so
// that reading the file back gives the same bytes. The address lines are read back into their
// parts by the postal format of their country, for the programs that file addresses by part.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/text.h"
#include "exchange/postal_layout.h"

namespace tavex {

using RecordFields = std::array<Text, 5>;  // name, then the four address lines

// A name as family and given names: "Family, Given" by its comma; otherwise the last word is
// the family name and the words before it the given names, with a title in front ("Dr.",
// "Mrs") and a suffix at the end ("Jr.", "PhD") taken off first. One word is a family name.
struct PersonName {
  std::string prefix, given, family, suffix;
};
PersonName SplitName(std::string_view name);

enum class CsvColumns { kGoogle, kThunderbird };

// Google's columns carry the lines exactly in "Address 1 - Formatted"; Thunderbird's have only
// the parts, so lines that no postal format reads back go in its street columns.
std::string WriteCsv(const std::vector<RecordFields>& records,
                     CsvColumns columns = CsvColumns::kGoogle, const LayoutSettings& layout = {});

// version 3 or 4; the lines exactly in LABEL, the parts in ADR.
std::string WriteVCards(const std::vector<RecordFields>& records, int version = 3,
                        const LayoutSettings& layout = {});

// abook's address book, by its parts: name, address, address2, city, state, zip, country.
std::string WriteAbook(const std::vector<RecordFields>& records, const LayoutSettings& layout = {});

// The same a record at a time, for lists of any size: the file's first bytes, then each
// record's appended to `out` (an abook entry with its number, from 0).
std::string CsvHeader(CsvColumns columns);
void AppendCsvRow(std::string& out, const RecordFields& record, CsvColumns columns,
                  const LayoutSettings& layout);
void AppendVCard(std::string& out, const RecordFields& record, int version,
                 const LayoutSettings& layout);
std::string AbookHeader();
void AppendAbookEntry(std::string& out, const RecordFields& record, std::int64_t number,
                      const LayoutSettings& layout);

using RecordView = std::array<std::string_view, 5>;

// The writer of a long run of records (one on each thread): it keeps its working space from
// one record to the next, so that past the first records nothing is allocated for a record
// but the growth of `out`.
class RecordWriter {
 public:
  explicit RecordWriter(const LayoutSettings& layout);

  void AppendCsvRow(std::string& out, const RecordView& record, CsvColumns columns);
  void AppendVCard(std::string& out, const RecordView& record, int version);
  void AppendAbookEntry(std::string& out, const RecordView& record, std::int64_t number);

 private:
  void Prepare(const RecordView& record, bool parts);

  AddressReader address_;
  std::array<std::string, 5> utf8_;  // the fields
  PersonName name_;
  PostalParts parts_;
  std::string rest_;   // the street lines after the first, joined
  std::string text_;   // a value being put together
  std::string label_;  // a vCard content line before folding
  std::vector<std::string_view> words_;
};

}  // namespace tavex
