// The one way a program ends: normally, through a fatal error report, through the break
// report, or because the console could not be set up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavex {

// The codes a program ends with, each with the message its report shows.
enum class ErrorCode : int {
  kSyntaxError = 2,
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kDuplicateDefinition = 10,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kStringFormulaTooComplex = 16,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kVariableRequired = 40,
  kInternalError = 51,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kBadRecordLength = 59,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kCommunicationBufferOverflow = 69,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kAdvancedFeatureUnavailable = 73,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
};

struct ErrorMessageEntry {
  ErrorCode code;
  const char* text;
};

inline constexpr ErrorMessageEntry kErrorMessages[] = {
    {ErrorCode::kSyntaxError, "Syntax error"},
    {ErrorCode::kIllegalFunctionCall, "Illegal function call"},
    {ErrorCode::kOverflow, "Overflow"},
    {ErrorCode::kOutOfMemory, "Out of memory"},
    {ErrorCode::kSubscriptOutOfRange, "Subscript out of range"},
    {ErrorCode::kDuplicateDefinition, "Duplicate definition"},
    {ErrorCode::kDivisionByZero, "Division by zero"},
    {ErrorCode::kTypeMismatch, "Type mismatch"},
    {ErrorCode::kOutOfStringSpace, "Out of string space"},
    {ErrorCode::kStringFormulaTooComplex, "String formula too complex"},
    {ErrorCode::kDeviceTimeout, "Device timeout"},
    {ErrorCode::kDeviceFault, "Device fault"},
    {ErrorCode::kOutOfPaper, "Out of paper"},
    {ErrorCode::kVariableRequired, "Variable required"},
    {ErrorCode::kInternalError, "Internal error"},
    {ErrorCode::kBadFileNameOrNumber, "Bad file name or number"},
    {ErrorCode::kFileNotFound, "File not found"},
    {ErrorCode::kBadFileMode, "Bad file mode"},
    {ErrorCode::kFileAlreadyOpen, "File already open"},
    {ErrorCode::kDeviceIoError, "Device I/O error"},
    {ErrorCode::kFileAlreadyExists, "File already exists"},
    {ErrorCode::kBadRecordLength, "Bad record length"},
    {ErrorCode::kDiskFull, "Disk full"},
    {ErrorCode::kInputPastEndOfFile, "Input past end of file"},
    {ErrorCode::kBadRecordNumber, "Bad record number"},
    {ErrorCode::kBadFileName, "Bad file name"},
    {ErrorCode::kTooManyFiles, "Too many files"},
    {ErrorCode::kDeviceUnavailable, "Device unavailable"},
    {ErrorCode::kCommunicationBufferOverflow, "Communication-buffer overflow"},
    {ErrorCode::kPermissionDenied, "Permission denied"},
    {ErrorCode::kDiskNotReady, "Disk not ready"},
    {ErrorCode::kDiskMediaError, "Disk-media error"},
    {ErrorCode::kAdvancedFeatureUnavailable, "Advanced feature unavailable"},
    {ErrorCode::kRenameAcrossDisks, "Rename across disks"},
    {ErrorCode::kPathFileAccessError, "Path/File access error"},
    {ErrorCode::kPathNotFound, "Path not found"},
    {ErrorCode::kUnprintableError, "Unprintable error"},
};

constexpr int CodeNumber(ErrorCode code) {
  return static_cast<int>(code);
}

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
  enum class Kind { kNormal, kFatal, kBreak };
  Kind kind = Kind::kNormal;
  int code = 0;  // an ErrorCode's number for a fatal end, 0 otherwise
  ErrorPlace place;
};

[[noreturn]] void FatalError(ErrorCode code, SourcePlace where = SourcePlace::Here());
[[noreturn]] void BreakProgram();  // the break report ("*Break*")

// Runs `step` and hands back the FatalError it raised instead of ending the program; ends of
// the other kinds go on. For a program that answers a fault with a notice where ending would
// lose what the user typed (TAVKEY's printing), or whose answer is the fault itself (tavex
// --check); nothing else catches ProgramEnd.
std::optional<ProgramEnd> CatchFatalError(const std::function<void()>& step);

// The message of a code number; numbers without one read "Unprintable error".
const char* ErrorMessage(int code);

// "<message> in module <module> at address XXXX:XXXX"
std::string ReportLine(int code, std::string_view module, ErrorPlace place);

}  // namespace tavex
