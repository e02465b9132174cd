// PCL's general escape syntax, byte by byte: what each byte of a stream is to the printer
// (text, part of a command, a command's data), with no printer state. The interpreter, the CUPS
// job cutter and the job title all read PCL through it, so a stream split anywhere reads the
// same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavex {

enum class PclTokenKind : std::uint8_t {
  kText,          // a byte outside any command
  kData,          // a byte of the data a command announced (see PassData)
  kEscape,        // an ESC: a command begins
  kLoneEscape,    // an ESC right after an ESC: the first is dropped, a command begins anew
  kNotCommand,    // the byte after ESC begins no command: the ESC is dropped, the byte is text
  kTwoCharacter,  // the byte (30h-7Eh) of a two-character command, ESC E
  kIntroducer,    // the byte (21h-2Fh) that opens a parameterised command, ESC & ...
  kGroup,         // its group character (60h-7Eh), right after the introducer
  kValue,         // a byte of a value field: a digit, a sign or the point
  kBlank,         // a blank inside a value field, skipped
  kParameter,     // a parameter character; `final` when it ends the command (40h-5Eh)
  kBroken,        // a byte that breaks the command off; it is text (or an ESC) again
};

// A value field as PCL reads it: an optional sign in front, digits, a point and decimals, of
// which four count; the value stops at -32767 and 65535.
struct PclValue {
  double number = 0;
  bool sign = false;  // written with + or -: a relative move
};

struct PclToken {
  PclTokenKind kind = PclTokenKind::kText;
  std::uint8_t byte = 0;
  // Of a kParameter: the command's introducer and group (0 when none), the parameter in upper
  // case, its value, and whether the command ends with it.
  char introducer = 0;
  char group = 0;
  char parameter = 0;
  PclValue value;
  bool final = false;
};

// How many data bytes a command's final parameter announces: ESC * b # W (binary data) and
// ESC & p # X (transparent print data) carry # bytes; nothing else carries any.
std::size_t AnnouncedData(const PclToken& token);

class PclTokenizer {
 public:
  // skip_blanks: a blank inside a value field is skipped rather than breaking the command.
  explicit PclTokenizer(bool skip_blanks = true) : skip_blanks_(skip_blanks) {}

  PclToken Take(std::uint8_t byte);

  // After the final kParameter of a command that announces data: the next n bytes are kData.
  void PassData(std::size_t n);

  bool InCommand() const { return mode_ != Mode::kText && mode_ != Mode::kData; }
  bool InData() const { return mode_ == Mode::kData; }
  // Back to text, dropping a command or data in progress (the stream ended).
  void Reset() { *this = PclTokenizer(skip_blanks_); }

 private:
  enum class Mode : std::uint8_t { kText, kEscape, kIntroduced, kFields, kData };

  struct Field {
    bool sign = false;
    bool negative = false;
    bool point = false;
    double whole = 0;
    double fraction = 0;
    double scale = 0.1;
    void Take(char c);
    PclValue Get() const;
  };

  PclToken Text(std::uint8_t byte);
  PclToken Fields(std::uint8_t byte);

  bool skip_blanks_;
  Mode mode_ = Mode::kText;
  char introducer_ = 0;
  char group_ = 0;
  Field field_;
  std::size_t data_left_ = 0;
};

}  // namespace tavex
