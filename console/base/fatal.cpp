#include "console/base/fatal.h"

#include <cstdio>
#include <string_view>

namespace tavex {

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

void FatalError(ErrorCode code, SourcePlace where) {
  throw ProgramEnd{ProgramEnd::Kind::kFatal, CodeNumber(code), PlaceOf(where)};
}

std::optional<ProgramEnd> CatchFatalError(const std::function<void()>& step) {
  try {
    step();
  } catch (const ProgramEnd& end) {
    if (end.kind != ProgramEnd::Kind::kFatal) throw;
    return end;
  }
  return std::nullopt;
}

void BreakProgram() {
  throw ProgramEnd{ProgramEnd::Kind::kBreak, 0, {}};
}

const char* ErrorMessage(int code) {
  for (const auto& m : kErrorMessages) {
    if (CodeNumber(m.code) == code) return m.text;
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
