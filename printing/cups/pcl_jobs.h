// Where one PCL job ends in the printer channel's bytes, and the record it prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pcl/tokenizer.h"

namespace tavex {

// Cuts the channel's bytes into jobs. A job ends at the line end after its printer reset
// (ESC E); a reset before anything else belongs to the job it opens. Every byte lands in
// exactly one job, in order.
class PclJobSplitter {
 public:
  // Takes the next bytes; returns the jobs they completed.
  std::vector<std::string> Add(std::string_view bytes);
  // The unfinished job when the channel closes; empty when it holds only line ends and
  // resets, which would print a blank sheet.
  std::string TakeRest();

 private:
  void Finish(std::vector<std::string>& done);

  PclTokenizer tokens_;
  std::string job_;
  bool content_ = false;  // something besides line ends and leading resets
  bool reset_ = false;    // a reset after content: the job ends with this line
};

// The job's name in a print queue: its first printed line with anything on it (the record's
// name on an envelope), printer commands left out, blanks trimmed, as UTF-8 of at most 255
// bytes. "envelope" when nothing is printed.
std::string JobTitle(std::string_view job);

}  // namespace tavex
