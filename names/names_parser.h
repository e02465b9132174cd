// TAVKEY's reading of the names file: the whole file split into lines and fields as byte
// ranges, by the same rules as TAVFIND's reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/text.h"
#include "names/record.h"

namespace tavex {

// One line as TAVFIND's line count sees it: only CR ends a line (with one LF after it).
struct NamesLine {
  int number = 0;            // 1-based
  std::size_t begin = 0;     // byte range in the file, line end included
  std::size_t text_end = 0;  // where the line end begins (== end for an open last line)
  std::size_t end = 0;
  std::vector<Text> fields;  // the text fields of this line alone, as ReadFields reads them
  bool IsRecord() const { return fields.size() == 5; }
  NameRecord Record() const;
};

struct NamesFile {
  bool exists = false;
  std::string name;          // the directory entry that names.dat resolves to
  std::string bytes;         // the whole file
  std::size_t data_end = 0;  // where the data ends: the first 1Ah, or the size
  std::vector<NamesLine> lines;

  Text LineText(const NamesLine& line) const;  // the line without its line end
  // An LF not right after a CR: a line end of another editor, which TAVFIND does not see.
  bool HasBareLineFeeds() const;
  bool LastLineOpen() const;  // the last line has no CR
};

// Splits bytes into lines and fields by the reading rules.
NamesFile ParseNames(std::string bytes);
// The text fields of one line (its line end included), as ReadFields reads them from this
// line alone; `slack` more bytes are readable behind the line, for the scans.
std::vector<Text> SplitFields(std::string_view line, std::size_t slack);
// RecordKey of the record of that line's fields into `key`, without the record being made;
// false when the line holds other than five fields.
bool LineRecordKey(std::string_view line, std::size_t slack, std::string& key);
int CountFields(std::string_view line, std::size_t slack);

}  // namespace tavex
