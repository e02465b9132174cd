// The address folder tavex starts the menu in: which one it is, and making it on first use.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavex {

struct AddressFolder {
  enum class Source { kOption, kEnvironment, kDefault };
  std::string path;  // absolute
  Source source = Source::kDefault;
};

// -C DIR, else TAVEX_HOME, else $XDG_DATA_HOME/tavex (an absolute XDG_DATA_HOME only), else
// ~/.local/share/tavex. Relative names are taken from `cwd`.
// Raises CommandError when no home folder is known for the default.
AddressFolder ChooseAddressFolder(const std::optional<std::string>& option,
                                  const std::optional<std::string>& tavex_home,
                                  const std::optional<std::string>& home, const std::string& cwd,
                                  const std::optional<std::string>& xdg_data_home = std::nullopt);

// "given with -C", "from TAVEX_HOME", "the default"
std::string SourceWords(AddressFolder::Source source);

// Asks a yes/no question; the situation is the plain statement the question follows from.
using Asker = std::function<bool(const std::string& situation, const std::string& question)>;

// Makes what the menu needs and the folder lacks (the folder, an empty names.dat, the example
// env.dat) once `ask` agrees, and makes the folder the current directory. Never changes a file
// that is there. Raises CommandError when the answer is no, when a folder named with -C does
// not exist, or when making or entering fails.
void EnterFolder(const AddressFolder& folder, const Asker& ask);

// True when the data file (found as the programs find it, names.DAT for names.dat) is in the
// current directory.
bool DataFileHere(const char* name);

// The env.dat a new address folder starts with.
const std::string& ExampleEnvDat();

}  // namespace tavex
