// Spreadsheet and mail-client CSV: RFC 4180 quoting (line breaks inside quoted fields,
// doubled quotes), a comma, semicolon or TAB separator found from the header row, and the
// columns known by the names in that header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact.h"

namespace tavex {

struct CsvRow {
  int line = 0;  // where the row begins
  std::vector<std::string> cells;
};

// The separator of the first row: whichever of , ; TAB it holds most often outside quotes.
char DetectSeparator(std::string_view text);

// Splits text into rows; an unclosed quote throws InputError at the line it opens on.
std::vector<CsvRow> SplitCsv(std::string_view text, char separator);

// Whether the first row names at least one column the reader knows.
bool HasContactHeader(std::string_view text);

// UTF-8 text (no byte-order mark) to contacts, one a row after the header; rows with no cell
// filled are skipped, and a row with text in cells beyond the header's columns has a refusal.
// Throws InputError for malformed text or a header it does not know.
std::vector<Contact> ReadCsvContacts(std::string_view text);

}  // namespace tavex
