// Spreadsheet and mail-client CSV: RFC 4180 quoting (line breaks inside quoted fields,
// doubled quotes), a comma, semicolon or TAB separator found from the header row, and the
// columns known by the names in that header.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact.h"
#include "exchange/text_input.h"

namespace tavex {

struct CsvRow {
  int line = 0;  // where the row begins
  std::vector<std::string> cells;
};

// Where the first row ends: its first line end outside double quotes, or the text's end.
std::size_t FirstRowEnd(std::string_view text);

// The separator of the first row: whichever of , ; TAB it holds most often outside quotes.
char DetectSeparator(std::string_view text);

// Splits text into rows; an unclosed quote throws InputError at the line it opens on.
std::vector<CsvRow> SplitCsv(std::string_view text, char separator);

// Whether the first row names at least one column the reader knows.
bool HasContactHeader(std::string_view text);

// The rows of a window's UTF-8 text (checked beforehand, no byte-order mark) as contacts, one
// at a time after the header, a row held at a time: rows with no cell filled are skipped, and
// a row with text in cells beyond the header's columns has a refusal. Throws InputError for
// malformed text or a header it does not know.
class CsvReader {
 public:
  explicit CsvReader(TextWindow& window);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next contact into `contact` (its strings reused); false after the last.
  bool Next(Contact& contact);
  // Steps past the next contact without making it; false after the last.
  bool Pass();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The same of text read whole, checked to be UTF-8 first.
std::vector<Contact> ReadCsvContacts(std::string_view text);

}  // namespace tavex
