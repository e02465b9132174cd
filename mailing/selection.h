// Which records a mailing takes: all of them, those whose field holds a text (the searches'
// match rule), a list of line numbers, or the contacts of an address list file read through
// the import readers and not stored. names.dat is read as a stream, so a selection of any
// size is counted and gone through in memory that does not grow with the file.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/base/text.h"
#include "names/record.h"

namespace tavex {

// A selection that cannot be made: one line for the user.
class SelectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LineRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool operator==(const LineRange&) const = default;
};

struct Selection {
  enum class Kind { kAll, kField, kLines, kFile };
  Kind kind = Kind::kAll;
  int field = 0;                 // kField: the index in kFields
  Text text;                     // kField: as typed; matched upper-cased, blanks around dropped
  std::vector<LineRange> lines;  // kLines, in the order given
  std::string file;              // kFile
};

// "3,7-9" (blanks allowed around the parts); SelectionError for anything else.
std::vector<LineRange> ParseLineList(std::string_view text);

// "name", "address1" to "address4" (also "1" to "4"); SelectionError naming the choices.
int ParseFieldName(std::string_view name);

// What a selected record is and where it came from.
struct SelectedRecord {
  std::int64_t ordinal = 0;  // 1-based, in the selection
  std::int64_t line = 0;     // in names.dat, or where the contact begins in the --from file
  NameRecord record;
};

// Goes through the selection in order, handing each record to `take` until it returns false;
// `names_path` is names.dat. Returns how many were selected in all (the whole count, even
// when `take` stopped early). SelectionError for a file that cannot be read or a line number
// that names no record; faults of reading raise FatalError as the programs' reading does.
std::int64_t ForEachSelected(const Selection& selection, const std::string& names_path,
                             const std::function<bool(const SelectedRecord&)>& take);

// Only the count.
std::int64_t CountSelected(const Selection& selection, const std::string& names_path);

// The selection in words, for notices: "all records", "Name holds SMITH", "lines 3,7-9", ...
std::string DescribeSelection(const Selection& selection);

}  // namespace tavex
