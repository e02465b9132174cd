// The writers of the export and the reading of address lines into their parts as they were
// before they were made to run without std::regex and without a string for every part: what
// the tests and the fuzzer hold the new ones to, byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact_writers.h"
#include "exchange/postal_layout.h"

namespace tavex::reference {

PostalAddress AddressOfLines(const std::array<std::string, 4>& lines,
                             const LayoutSettings& settings);
PersonName SplitName(std::string_view name);

std::string CsvHeader(CsvColumns columns);
void AppendCsvRow(std::string& out, const RecordFields& record, CsvColumns columns,
                  const LayoutSettings& layout);
void AppendVCard(std::string& out, const RecordFields& record, int version,
                 const LayoutSettings& layout);
std::string AbookHeader();
void AppendAbookEntry(std::string& out, const RecordFields& record, std::int64_t number,
                      const LayoutSettings& layout);

std::string WriteCsv(const std::vector<RecordFields>& records, CsvColumns columns,
                     const LayoutSettings& layout);
std::string WriteVCards(const std::vector<RecordFields>& records, int version,
                        const LayoutSettings& layout);
std::string WriteAbook(const std::vector<RecordFields>& records, const LayoutSettings& layout);

}  // namespace tavex::reference
