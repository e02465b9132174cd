#include "pcl/tokenizer.h"

#include <algorithm>
#include <cmath>

namespace tavex {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// A value field holds -32767 to 65535; beyond, the limit counts.
constexpr double kLargestValue = 65535;
constexpr double kMostNegativeValue = 32767;

PclToken Of(PclTokenKind kind, std::uint8_t byte) {
  PclToken token;
  token.kind = kind;
  token.byte = byte;
  return token;
}

}  // namespace

void PclTokenizer::Field::Take(char c) {
  if (c == '+' || c == '-') {
    // A sign counts only in front; one elsewhere is dropped.
    if (!sign && !point && whole == 0 && fraction == 0) {
      sign = true;
      negative = c == '-';
    }
  } else if (c == '.') {
    point = true;
  } else if (!point) {
    whole = std::min(whole * 10 + (c - '0'), kLargestValue + 1);
  } else if (scale >= 0.0001) {
    fraction += (c - '0') * scale;
    scale /= 10;
  }
}

PclValue PclTokenizer::Field::Get() const {
  const double magnitude =
      std::min(whole + fraction, negative ? kMostNegativeValue : kLargestValue);
  return {negative ? -magnitude : magnitude, sign};
}

PclToken PclTokenizer::Take(std::uint8_t byte) {
  switch (mode_) {
    case Mode::kText:
      return Text(byte);
    case Mode::kData:
      if (--data_left_ == 0) mode_ = Mode::kText;
      return Of(PclTokenKind::kData, byte);
    case Mode::kEscape:
      if (byte == kEsc) return Of(PclTokenKind::kLoneEscape, byte);
      if (byte >= 0x21 && byte <= 0x2F) {
        introducer_ = static_cast<char>(byte);
        group_ = 0;
        field_ = Field{};
        mode_ = Mode::kIntroduced;
        return Of(PclTokenKind::kIntroducer, byte);
      }
      mode_ = Mode::kText;
      if (byte >= 0x30 && byte <= 0x7E) return Of(PclTokenKind::kTwoCharacter, byte);
      // The ESC is dropped and the byte read as text, which an ESC is not here.
      return Of(PclTokenKind::kNotCommand, byte);
    case Mode::kIntroduced:
      mode_ = Mode::kFields;
      if (byte >= 0x60 && byte <= 0x7E) {
        group_ = static_cast<char>(byte);
        return Of(PclTokenKind::kGroup, byte);
      }
      return Fields(byte);
    case Mode::kFields:
      return Fields(byte);
  }
  return Of(PclTokenKind::kText, byte);
}

PclToken PclTokenizer::Text(std::uint8_t byte) {
  if (byte == kEsc) {
    mode_ = Mode::kEscape;
    return Of(PclTokenKind::kEscape, byte);
  }
  return Of(PclTokenKind::kText, byte);
}

PclToken PclTokenizer::Fields(std::uint8_t byte) {
  if ((byte >= '0' && byte <= '9') || byte == '+' || byte == '-' || byte == '.') {
    field_.Take(static_cast<char>(byte));
    return Of(PclTokenKind::kValue, byte);
  }
  if (byte == ' ' && skip_blanks_) return Of(PclTokenKind::kBlank, byte);
  const bool more = byte >= 0x60 && byte <= 0x7E;
  if (more || (byte >= 0x40 && byte <= 0x5E)) {
    PclToken token = Of(PclTokenKind::kParameter, byte);
    token.introducer = introducer_;
    token.group = group_;
    token.parameter = static_cast<char>(more ? byte - 0x20 : byte);
    token.value = field_.Get();
    token.final = !more;
    field_ = Field{};
    if (!more) mode_ = Mode::kText;
    return token;
  }
  mode_ = Mode::kText;
  PclToken broken = Text(byte);
  broken.kind = PclTokenKind::kBroken;
  return broken;
}

std::size_t AnnouncedData(const PclToken& token) {
  if (token.kind != PclTokenKind::kParameter || !token.final) return 0;
  const bool data = token.parameter == 'W' ||
                    (token.introducer == '&' && token.group == 'p' && token.parameter == 'X');
  return data ? static_cast<std::size_t>(std::fabs(token.value.number)) : 0;
}

void PclTokenizer::PassData(std::size_t n) {
  if (n > 0 && mode_ == Mode::kText) {
    data_left_ = n;
    mode_ = Mode::kData;
  }
}

}  // namespace tavex
