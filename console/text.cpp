#include "console/text.h"

#include "console/fatal.h"

namespace tavex {

Text UpperCase(const Text& text) {
  Text out = text;
  for (char& c : out) c = UpperCaseChar(c);
  return out;
}

int FindText(const Text& text, const Text& needle) {
  if (text.empty()) return 0;
  const auto at = text.find(needle);
  return at == Text::npos ? 0 : static_cast<int>(at) + 1;
}

Text CharOfCode(int code) {
  if (code < 0 || code > 255) FatalError(ErrorCode::kIllegalFunctionCall);
  return Text(1, static_cast<char>(code));
}

Text Concat(const Text& a, const Text& b) {
  if (a.size() + b.size() > kMaxTextLength) FatalError(ErrorCode::kIllegalFunctionCall);
  return a + b;
}

void Assign(Text& variable, const Text& value) {
  variable = value;
}

bool TextEquals(const Text& a, const Text& b) {
  return a == b;
}

}  // namespace tavex
