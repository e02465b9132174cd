// The one way a program ends: normally, through a fatal error report, through the break
// report, or because the console could not be set up.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace tavex {

// Where an error was raised: a number for the source file and the line, shown as
// FFFF:LLLL in the report.
struct ErrorPlace {
  std::uint16_t file = 0;
  std::uint16_t line = 0;
};
ErrorPlace PlaceOf(const std::source_location& where);

// Thrown to unwind to RunProgram, which performs the ending. Nothing else catches it.
struct ProgramEnd {
  enum class Kind { Normal, Fatal, Break };
  Kind kind = Kind::Normal;
  int code = 0;
  ErrorPlace place;
};

[[noreturn]] void FatalError(int code,
                             std::source_location where = std::source_location::current());
[[noreturn]] void BreakProgram();  // the break report ("*Break*")

// The message of a code; codes without one read "Unprintable error".
const char* ErrorMessage(int code);

// "<message> in module <module> at address XXXX:XXXX"
std::string ReportLine(int code, std::string_view module, ErrorPlace place);

// Sets up the console, runs the program's body and performs whichever ending it reaches.
// Returns the exit code for main(). The module name is what the report shows.
int RunProgram(std::string_view module, void (*body)());

}  // namespace tavex
