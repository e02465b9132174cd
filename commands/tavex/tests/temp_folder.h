// A fresh folder for a test, and the current directory put back afterwards (tavex enters the
// address folder).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/testing/test_text.h"

namespace tavex::testing {

class TempFolder {
 public:
  TempFolder() : cwd_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/tavex-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::current_path(cwd_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const { return Slurp(File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

 private:
  std::filesystem::path cwd_;
  std::string path_;
};

}  // namespace tavex::testing
