#include "console/base/program_folder.h"

#include <limits.h>
#include <unistd.h>

namespace tavex {

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  const auto slash = exe.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string ModulePath(const std::string& file) {
  const std::string folder = ProgramFolder();
  return folder.empty() ? "" : folder + "/" TAVEX_MODULE_FROM_BIN "/" + file;
}

}  // namespace tavex
