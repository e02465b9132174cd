// The things a data file's name can lead to that are not regular files, for the tables that
// show every reader refusing them at once: one that never answers (a FIFO without a writer),
// one that never ends (a link to /dev/zero), a folder and another device.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavex::testing {

struct NonRegularFile {
  const char* name;
  const char* words;  // how a refusal names it
};

inline void PrintTo(const NonRegularFile& kind, std::ostream* out) {
  *out << kind.name;
}

inline const std::vector<NonRegularFile>& NonRegularFiles() {
  static const std::vector<NonRegularFile> kinds = {
      {"fifo", "a FIFO, not a regular file"},
      {"dev_zero_link", "a character device, not a regular file"},
      {"folder", "a folder, not a regular file"},
      {"dev_null_link", "a character device, not a regular file"},
  };
  return kinds;
}

// Puts one of them at path, which must not exist.
inline void MakeNonRegular(const NonRegularFile& kind, const std::string& path) {
  const std::string name = kind.name;
  if (name == "fifo") {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make a FIFO " + path);
  } else if (name == "dev_zero_link") {
    std::filesystem::create_symlink("/dev/zero", path);
  } else if (name == "folder") {
    std::filesystem::create_directory(path);
  } else {
    std::filesystem::create_symlink("/dev/null", path);
  }
}

}  // namespace tavex::testing
