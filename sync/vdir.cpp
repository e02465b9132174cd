#include "sync/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "console/base/whole_files.h"

namespace tavex {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw SyncError("cannot " + what + " " + path + ": " + std::strerror(err));
}

}  // namespace

std::map<std::string, std::string> FolderVdir::ReadAll() {
  std::map<std::string, std::string> cards;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path_.c_str()), closedir);
  if (!dir) Fail("read the folder", path_, errno);
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    // Only the cards: a temporary file of a write that was killed is not one.
    if (name.size() <= 4 || !name.ends_with(".vcf") || name[0] == '.') continue;
    const std::string path = path_ + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) Fail("read", path, errno);
    std::string bytes;
    const int err = tavex::ReadAll(fd, bytes, 16u << 20);
    close(fd);
    if (err != 0) Fail("read", path, err);
    cards.emplace(name, std::move(bytes));
  }
  return cards;
}

void FolderVdir::Write(const std::string& file, const std::string& bytes) {
  const std::string path = path_ + "/" + file;
  const int err = ReplaceFileWith(path, path_ + "/." + file + ".new", bytes);
  if (err != 0) Fail("write", path, err);
}

void FolderVdir::Remove(const std::string& file) {
  const std::string path = path_ + "/" + file;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) Fail("remove", path, errno);
}

}  // namespace tavex
