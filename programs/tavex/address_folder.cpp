#include "programs/tavex/address_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "console/base/whole_files.h"
#include "console/files/file_names.h"
#include "programs/tavex/attempt.h"
#include "programs/tavex/example_env.h"
#include "programs/tavex/options.h"

namespace tavex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNames = "names.dat";
constexpr const char* kEnv = "env.dat";

std::string Absolute(const std::string& path, const std::string& cwd) {
  const fs::path p(path);
  return (p.is_absolute() ? p : fs::path(cwd) / p).lexically_normal().string();
}

[[noreturn]] void Fail(const std::string& what, int err) {
  throw CommandError("tavex: " + what + ": " + std::strerror(err));
}

// A new file with these bytes; never one that is there.
void MakeFile(const std::string& name, const std::string& bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) Fail("cannot make " + fs::absolute(name).string(), errno);
  if (const int err = WriteAll(fd, bytes)) {
    close(fd);
    unlink(name.c_str());
    Fail("cannot write " + fs::absolute(name).string(), err);
  }
  if (close(fd) != 0) Fail("cannot write " + fs::absolute(name).string(), errno);
}

}  // namespace

AddressFolder ChooseAddressFolder(const std::optional<std::string>& option,
                                  const std::optional<std::string>& tavex_home,
                                  const std::optional<std::string>& home, const std::string& cwd,
                                  const std::optional<std::string>& xdg_data_home) {
  if (option) return {Absolute(*option, cwd), AddressFolder::Source::kOption};
  if (tavex_home && !tavex_home->empty()) {
    return {Absolute(*tavex_home, cwd), AddressFolder::Source::kEnvironment};
  }
  // The XDG rule: a relative value is ignored.
  if (xdg_data_home && xdg_data_home->starts_with('/')) {
    return {Absolute(*xdg_data_home + "/tavex", cwd), AddressFolder::Source::kDefault};
  }
  std::string base = home.value_or("");
  if (base.empty()) {
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) base = user->pw_dir;
  }
  if (base.empty() || base[0] != '/') {
    throw CommandError(
        "tavex: no home folder is known (HOME is not set); name the address folder "
        "with -C DIR or TAVEX_HOME");
  }
  return {Absolute(base + "/.local/share/tavex", cwd), AddressFolder::Source::kDefault};
}

std::string SourceWords(AddressFolder::Source source) {
  switch (source) {
    case AddressFolder::Source::kOption:
      return "given with -C";
    case AddressFolder::Source::kEnvironment:
      return "from TAVEX_HOME";
    case AddressFolder::Source::kDefault:
      break;
  }
  return "the default";
}

bool DataFileHere(const char* name) {
  std::string found;
  if (FailureCode([&] { found = ResolveFileName(name); }) != 0) return false;
  struct stat st;
  return lstat(found.c_str(), &st) == 0;
}

void EnterFolder(const AddressFolder& folder, const Asker& ask) {
  struct stat st;
  bool made = false;  // with its files, as the question said
  if (stat(folder.path.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(folder.path, errno);
    if (folder.source == AddressFolder::Source::kOption) {
      throw CommandError("tavex: -C " + folder.path + ": no such folder");
    }
    if (!ask("the address folder " + folder.path + " does not exist yet",
             "Make it, with an empty names.dat and the example env.dat?")) {
      throw CommandError("tavex: nothing was made; the menu needs " + folder.path);
    }
    std::error_code error;
    fs::create_directories(folder.path, error);
    if (error) Fail("cannot make " + folder.path, error.value());
    made = true;
  } else if (!S_ISDIR(st.st_mode)) {
    throw CommandError("tavex: " + folder.path + " is not a folder");
  }
  if (chdir(folder.path.c_str()) != 0) Fail("cannot enter " + folder.path, errno);

  const bool names = DataFileHere(kNames);
  const bool env = DataFileHere(kEnv);
  if (names && env) return;
  if (made) {
    MakeFile(kNames, "");
    MakeFile(kEnv, ExampleEnvDat());
    return;
  }
  std::string situation = folder.path + " has no ";
  std::string question;
  if (!names && !env) {
    situation += "names.dat and no env.dat";
    question = "Add an empty names.dat and the example env.dat?";
  } else if (!names) {
    situation += "names.dat";
    question = "Add an empty names.dat?";
  } else {
    situation += "env.dat (the envelope settings)";
    question = "Add the example env.dat?";
  }
  if (!ask(situation, question)) {
    throw CommandError("tavex: nothing was made; the menu needs names.dat and env.dat in " +
                       folder.path);
  }
  if (!names) MakeFile(kNames, "");
  if (!env) MakeFile(kEnv, ExampleEnvDat());
}

const std::string& ExampleEnvDat() {
  static const std::string bytes(kExampleEnvBytes, sizeof kExampleEnvBytes - 1);
  return bytes;
}

}  // namespace tavex
