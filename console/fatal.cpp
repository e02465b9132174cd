#include "console/fatal.h"

#include <cstdio>
#include <string_view>

namespace tavex {

namespace {

struct Message {
  int code;
  const char* text;
};

constexpr Message kErrorMessages[] = {
    {2, "Syntax error"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

}  // namespace

ErrorPlace PlaceOf(SourcePlace where) {
  // FNV-1a of the file's base name, folded to 16 bits: stable across build directories.
  std::string_view path = where.file;
  if (const auto slash = path.find_last_of('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return ErrorPlace{static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
                    static_cast<std::uint16_t>(where.line)};
}

void FatalError(int code, SourcePlace where) {
  throw ProgramEnd{ProgramEnd::Kind::Fatal, code, PlaceOf(where)};
}

void BreakProgram() {
  throw ProgramEnd{ProgramEnd::Kind::Break, 0, {}};
}

const char* ErrorMessage(int code) {
  for (const auto& m : kErrorMessages) {
    if (m.code == code) return m.text;
  }
  return "Unprintable error";
}

std::string ReportLine(int code, std::string_view module, ErrorPlace place) {
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", place.file, place.line);
  std::string line = ErrorMessage(code);
  line += " in module ";
  line += module;
  line += " at address ";
  line += location;
  return line;
}

}  // namespace tavex
