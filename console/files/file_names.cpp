#include "console/files/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/fatal.h"

namespace tavex {

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool HasDrive(const Text& name) {
  return name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseChar(a[i]) != UpperCaseChar(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view part) {
  if (dir.empty()) return std::string(part);
  if (dir.back() == '/') return dir + std::string(part);
  return dir + "/" + std::string(part);
}

// The entry of dir that spells part without regard to case, first in byte order; empty
// when there is none.
std::string MatchIgnoringCase(const std::string& dir, std::string_view part) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) FatalError(OpenErrorCode(errno));
  std::string best;
  while (const dirent* e = readdir(d)) {
    const std::string_view entry = e->d_name;
    if (!SameIgnoringCase(entry, part)) continue;
    if (best.empty() || entry < best) best = entry;
  }
  closedir(d);
  return best;
}

}  // namespace

void CheckFileName(const Text& name) {
  if (name.empty()) FatalError(52);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ':' && i == 1 && IsDriveLetter(name[0])) continue;
    if (c < 32 || std::strchr("\"+,:;<=>[]|*?", c) != nullptr) FatalError(64);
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
    if (errno == ENOTDIR) FatalError(76);
    if (errno != ENOENT) FatalError(OpenErrorCode(errno));
    const std::string match = MatchIgnoringCase(resolved, parts[i]);
    if (match.empty()) FatalError(last ? 53 : 76);
    resolved = Join(resolved, match);
  }
  return resolved;
}

int OpenErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return 53;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 75;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
      return 70;
    case EIO:
      return 57;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 71;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
      return 72;
#endif
    case ENOMEM:
      return 7;
    default:
      return 53;
  }
}

int ReadErrorCode(int error) {
  const int code = OpenErrorCode(error);
  return (code == 53 || code == 76) ? 57 : code;
}

}  // namespace tavex
