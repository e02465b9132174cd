// The one failure of the readers: input that is not what it claims to be, with the line of the
// file where that shows.
#pragma once

#include <stdexcept>
#include <string>

namespace tavex {

class InputError : public std::runtime_error {
 public:
  InputError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
  int line() const { return line_; }  // 1-based; 0 when no line can be named

 private:
  int line_;
};

}  // namespace tavex
