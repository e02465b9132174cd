// The one way a program ends: normally, through a fatal error report, through the break
// report, or because the console could not be set up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavex {

// The source file and line of a call, taken where the call is written. The compiler builtins
// stand in for std::source_location, which not every supported compiler's library has.
struct SourcePlace {
  const char* file = "";
  unsigned line = 0;
  static constexpr SourcePlace Here(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return SourcePlace{file, line};
  }
};

// Where an error was raised: a number for the source file and the line, shown as
// FFFF:LLLL in the report.
struct ErrorPlace {
  std::uint16_t file = 0;
  std::uint16_t line = 0;
};
ErrorPlace PlaceOf(SourcePlace where);

// Thrown to unwind to RunProgram, which performs the ending. Nothing else catches it.
struct ProgramEnd {
  enum class Kind { Normal, Fatal, Break };
  Kind kind = Kind::Normal;
  int code = 0;
  ErrorPlace place;
};

[[noreturn]] void FatalError(int code, SourcePlace where = SourcePlace::Here());
[[noreturn]] void BreakProgram();  // the break report ("*Break*")

// The message of a code; codes without one read "Unprintable error".
const char* ErrorMessage(int code);

// "<message> in module <module> at address XXXX:XXXX"
std::string ReportLine(int code, std::string_view module, ErrorPlace place);

}  // namespace tavex
