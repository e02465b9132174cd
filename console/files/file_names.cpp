#include "console/files/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"

namespace tavex {

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool HasDrive(const Text& name) {
  return name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
}

std::string Join(const std::string& dir, std::string_view part) {
  if (dir.empty()) return std::string(part);
  if (dir.back() == '/') return dir + std::string(part);
  return dir + "/" + std::string(part);
}

}  // namespace

std::optional<std::string> EntryIgnoringCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::string best;
  while (const dirent* e = readdir(d)) {
    const std::string_view entry = e->d_name;
    if (!SameIgnoringCase(entry, name)) continue;
    if (best.empty() || entry < best) best = entry;
  }
  closedir(d);
  return best;
}

void CheckFileName(const Text& name) {
  if (name.empty()) FatalError(ErrorCode::kBadFileNameOrNumber);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ':' && i == 1 && IsDriveLetter(name[0])) continue;
    if (c < 32 || std::strchr("\"+,:;<=>[]|*?", c) != nullptr) FatalError(ErrorCode::kBadFileName);
  }
}

std::string ResolveFileName(const Text& name) {
  std::string_view rest = name;
  if (HasDrive(name)) rest.remove_prefix(2);

  std::vector<std::string_view> parts;
  std::string resolved;
  if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) resolved = "/";
  while (!rest.empty()) {
    const std::size_t sep = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, sep);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  if (parts.empty()) return resolved.empty() ? std::string(".") : resolved;

  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string exact = Join(resolved, parts[i]);
    struct stat st;
    if (parts[i] == "." || parts[i] == ".." || stat(exact.c_str(), &st) == 0) {
      resolved = exact;
      continue;
    }
    if (errno != ENOENT) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
    const std::optional<std::string> found = EntryIgnoringCase(resolved, parts[i]);
    if (!found) FatalError(CodeOfErrno(SystemWork::kOpen, errno));
    const std::string& match = *found;
    if (match.empty()) FatalError(last ? ErrorCode::kFileNotFound : ErrorCode::kPathNotFound);
    resolved = Join(resolved, match);
  }
  return resolved;
}

}  // namespace tavex
