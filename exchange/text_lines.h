// The lines of an address book's text, ended by LF, CR or CR LF as the exporting program
// chose, numbered from 1 for the messages that name a line; and their parts without the
// blanks around them.
#pragma once

#include <string_view>
#include <vector>

namespace tavex {

struct TextLine {
  int number;
  std::string_view text;  // without its line end
};

// No line after a final line end.
std::vector<TextLine> SplitTextLines(std::string_view bytes);

// Without the spaces and TABs at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace tavex
