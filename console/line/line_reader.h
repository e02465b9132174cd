// ReadLine: a prompt, one edited line, parsed as one item.
#pragma once

#include "console/base/text.h"

namespace tavex {

void ReadLine(const Text& prompt, Text& variable);

// The same editor without the parsing, for data entry: the prompt is written as it is (no
// "? " added), `initial` stands in the buffer ready to be edited, and the line is returned as
// typed. With `leave_on_escape`, Esc on an empty line returns at once with `left` set.
// Either way the line is ended as after ReadLine's Enter (column 1 of the row below the
// cursor), and Ctrl+C ends the program with the break report.
struct EditedLine {
  Text text;
  bool left = false;
};
EditedLine EditLine(const Text& prompt, const Text& initial, bool leave_on_escape);

}  // namespace tavex
