// tavex: starts the TAVEX menu in the user's address folder, or checks the set-up.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands/tavex/address_folder.h"
#include "commands/tavex/check.h"
#include "commands/tavex/options.h"
#include "commands/tavex/printer_choice.h"
#include "commands/tavex/printer_listing.h"
#include "commands/tavex/sync_command.h"
#include "console/program_folder.h"
#include "console/shown_text.h"
#include "printers/printers.h"

namespace tavex {
namespace {

std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The folder of this executable: tavmenu is installed beside it.
std::string OwnDirectory() {
  std::string folder = ProgramFolder();
  if (folder.empty()) throw CommandError("tavex: cannot tell where tavex itself is installed");
  return folder;
}

bool AskOnTerminal(const std::string& situation, const std::string& question) {
  if (!isatty(STDIN_FILENO)) {
    throw CommandError("tavex: " + situation + "; start tavex on a terminal to make it");
  }
  std::cerr << "tavex: " << EscapedText(situation) << ".\n" << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::cerr << '\n';
    return false;
  }
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

int Run(const std::vector<std::string>& args) {
  // --check opens the printer as the programs would, so it must know the same targets.
  RegisterPrinterTargets();
  const Options options = ParseOptions(args);
  if (options.action == Action::kHelp) {
    std::cout << HelpText();
    return 0;
  }
  if (options.action == Action::kVersion) {
    std::cout << "tavex " TAVEX_VERSION "\n";
    return 0;
  }
  const std::string cwd = std::filesystem::current_path().string();
  const PrinterChoice printer = ChoosePrinter(options.print_to, std::getenv("TAVEX_LPT1"), cwd);
  if (options.action == Action::kPrinters) return ListPrinters(printer, std::cout) ? 0 : 1;
  const AddressFolder folder =
      ChooseAddressFolder(options.folder, Setting("TAVEX_HOME"), Setting("HOME"), cwd);
  if (options.action == Action::kCheck) return CheckSetup(folder, printer, std::cout) ? 0 : 1;
  if (options.action == Action::kSync) return RunSyncCommand(folder, options, std::cout, std::cerr);

  const std::string menu = OwnDirectory() + "/tavmenu";
  EnterFolder(folder, AskOnTerminal);
  if (printer.source == PrinterChoice::Source::kOption &&
      setenv("TAVEX_LPT1", printer.target.c_str(), 1) != 0) {
    throw CommandError("tavex: cannot set TAVEX_LPT1: " + std::string(std::strerror(errno)));
  }
  char* argv[] = {const_cast<char*>("tavmenu"), nullptr};
  execv(menu.c_str(), argv);
  throw CommandError("tavex: cannot start " + menu + ": " + std::strerror(errno));
}

}  // namespace
}  // namespace tavex

int main(int argc, char** argv) {
  try {
    return tavex::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const tavex::CommandError& error) {
    // The message may name a folder or an option as given.
    std::cerr << tavex::EscapedText(error.what()) << '\n';
    return error.status;
  } catch (const std::exception& error) {
    std::cerr << "tavex: " << tavex::EscapedText(error.what()) << '\n';
    return 1;
  }
}
