#include "console/text.h"

#include "console/fatal.h"

namespace tavex {

Text UpperCase(const Text& text) {
  Text out = text;
  for (char& c : out) c = UpperCaseChar(c);
  return out;
}

Text CharOfCode(int code) {
  if (code < 0 || code > 255) FatalError(ErrorCode::kIllegalFunctionCall);
  return Text(1, static_cast<char>(code));
}

Text Concat(const Text& a, const Text& b) {
  if (a.size() + b.size() > kMaxTextLength) FatalError(ErrorCode::kIllegalFunctionCall);
  return a + b;
}

bool TextEquals(const Text& a, const Text& b) {
  return a == b;
}

}  // namespace tavex
