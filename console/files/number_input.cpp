#include "console/files/number_input.h"

#include <charconv>
#include <string>
#include <system_error>

#include "console/base/fatal.h"
#include "console/base/text.h"

namespace tavex {

namespace {

bool IsIgnored(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Walks the text as the decimal form sees it: with the ignored bytes left out.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  int Peek() {
    while (at_ < text_.size() && IsIgnored(text_[at_])) ++at_;
    return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1;
  }
  void Take() { ++at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Exponents beyond this many digits are out of any float's reach whatever the mantissa
// (a field holds at most 32767 digits), so they are capped rather than handed on.
constexpr std::size_t kMaxExponentDigits = 6;

float DecimalNumber(std::string_view text) {
  Cursor in(text);
  std::string clean;
  int c = in.Peek();
  if (c == '+' || c == '-') {
    if (c == '-') clean += '-';
    in.Take();
  }
  bool digits = false;
  bool point = false;
  long integer_digits = 0;  // before the point
  long first_nonzero = -1;  // index among all mantissa digits
  long digit_index = 0;
  for (;;) {
    c = in.Peek();
    if (c >= 0 && IsDigit(static_cast<char>(c))) {
      clean += static_cast<char>(c);
      digits = true;
      if (!point) ++integer_digits;
      if (c != '0' && first_nonzero < 0) first_nonzero = digit_index;
      ++digit_index;
    } else if (c == '.' && !point) {
      clean += '.';
      point = true;
    } else {
      break;
    }
    in.Take();
  }
  if (!digits) return 0.0f;
  if (first_nonzero < 0) return 0.0f;  // all zeros, whatever the exponent

  long exponent = 0;
  c = in.Peek();
  if (const char mark = UpperCaseChar(static_cast<char>(c));
      c >= 0 && (mark == 'E' || mark == 'D')) {
    in.Take();
    bool negative = false;
    c = in.Peek();
    if (c == '+' || c == '-') {
      negative = c == '-';
      in.Take();
    }
    std::string exp_digits;
    bool any = false;
    while ((c = in.Peek()) >= 0 && IsDigit(static_cast<char>(c))) {
      any = true;
      if (!(exp_digits.empty() && c == '0')) exp_digits += static_cast<char>(c);
      in.Take();
    }
    if (any) {
      if (exp_digits.size() > kMaxExponentDigits) exp_digits.assign(kMaxExponentDigits, '9');
      if (exp_digits.empty()) exp_digits.push_back('0');
      exponent = std::stol(exp_digits);
      if (negative) exponent = -exponent;
      clean += 'e';
      if (negative) clean += '-';
      clean += exp_digits;
    }
  }

  float value = 0.0f;
  const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Either too large or too small for a float; the place of the leading digit tells.
    const long magnitude = integer_digits - 1 - first_nonzero + exponent;
    if (magnitude >= 0) FatalError(ErrorCode::kOverflow);
    return 0.0f;
  }
  return value;
}

// The digits after &H, &O or & are a whole number; they are regrouped as hexadecimal so that
// one correctly rounded conversion serves both bases.
float RadixNumber(std::string_view rest) {
  int base = 0;
  std::size_t i = 0;
  if (!rest.empty() && UpperCaseChar(rest[0]) == 'H') {
    base = 16;
    i = 1;
  } else if (!rest.empty() && UpperCaseChar(rest[0]) == 'O') {
    base = 8;
    i = 1;
  } else if (!rest.empty() && IsDigit(rest[0])) {
    base = 8;
  } else {
    return 0.0f;
  }
  std::string hex;
  if (base == 16) {
    for (; i < rest.size(); ++i) {
      const char c = UpperCaseChar(rest[i]);
      if (!(IsDigit(c) || (c >= 'A' && c <= 'F'))) break;
      if (!(hex.empty() && c == '0')) hex += c;
    }
  } else {
    std::string bits;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '7'; ++i) {
      const int d = rest[i] - '0';
      bits += (d & 4) ? '1' : '0';
      bits += (d & 2) ? '1' : '0';
      bits += (d & 1) ? '1' : '0';
    }
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    for (std::size_t b = 0; b < bits.size(); b += 4) {
      const int nibble = (bits[b] - '0') * 8 + (bits[b + 1] - '0') * 4 + (bits[b + 2] - '0') * 2 +
                         (bits[b + 3] - '0');
      if (hex.empty() && nibble == 0) continue;
      hex += "0123456789ABCDEF"[nibble];
    }
  }
  if (hex.empty()) return 0.0f;
  float value = 0.0f;
  const auto result =
      std::from_chars(hex.data(), hex.data() + hex.size(), value, std::chars_format::hex);
  if (result.ec == std::errc::result_out_of_range) FatalError(ErrorCode::kOverflow);
  return value;
}

}  // namespace

float ConvertNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsIgnored(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return RadixNumber(text.substr(i + 1));
  return DecimalNumber(text.substr(i));
}

}  // namespace tavex
