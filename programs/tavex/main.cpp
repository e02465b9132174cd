// tavex: starts the TAVEX menu in the user's address folder, or checks the set-up.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "console/base/program_folder.h"
#include "console/base/shown_text.h"
#include "mailing/suite_settings.h"
#include "printing/printers.h"
#include "programs/tavex/address_folder.h"
#include "programs/tavex/check.h"
#include "programs/tavex/mail_command.h"
#include "programs/tavex/options.h"
#include "programs/tavex/printer_choice.h"
#include "programs/tavex/printers_option.h"
#include "programs/tavex/sync_command.h"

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

// Where the words "mail" or "sheets" start a command of their own, after tavex's options.
std::size_t CommandStart(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "mail" || args[i] == "sheets") return i;
    if (args[i] == "--" || args[i] == "sync") break;      // sync's own arguments follow
    if (args[i] == "-C" || args[i] == "--print-to") ++i;  // their value
  }
  return args.size();
}

int Run(const std::vector<std::string>& all_args) {
  // --check opens the printer as the programs would, so it must know the same targets.
  RegisterPrinterTargets();
  const std::size_t command_at = CommandStart(all_args);
  const std::vector<std::string> args(all_args.begin(), all_args.begin() + command_at);
  const std::vector<std::string> command_args(
      all_args.begin() + std::min(command_at + 1, all_args.size()), all_args.end());
  const std::string command = command_at < all_args.size() ? all_args[command_at] : "";
  if (command == "sheets") {
    return ListSheets(command_args, kGlabelsTemplates, std::cout, std::cerr);
  }
  if (command == "mail" && !command_args.empty() &&
      (command_args[0] == "--help" || command_args[0] == "-h")) {
    std::cout << MailHelpText();
    return 0;
  }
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
  SuiteSettings settings;
  try {
    settings =
        ReadSuiteSettings(SuiteSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  } catch (const SettingsError& e) {
    throw CommandError(std::string("tavex: ") + e.what());
  }
  const PrinterChoice printer =
      ChoosePrinter(options.print_to, std::getenv("TAVEX_LPT1"), cwd, settings.printer);
  if (options.action == Action::kPrinters) return ListPrinters(printer, std::cout) ? 0 : 1;
  const AddressFolder folder = ChooseAddressFolder(options.folder, Setting("TAVEX_HOME"),
                                                   Setting("HOME"), cwd, Setting("XDG_DATA_HOME"));
  if (options.action == Action::kCheck) return CheckSetup(folder, printer, std::cout) ? 0 : 1;
  if (options.action == Action::kSync) return RunSyncCommand(folder, options, std::cout, std::cerr);
  if (command == "mail") {
    if (options.action != Action::kRun) {
      throw CommandError("tavex: mail cannot be combined with --check or --printers", kUsageStatus);
    }
    const MailOptions mail = ParseMailOptions(command_args);
    MailContext context;
    context.folder = folder.path;
    context.target = printer.target;
    context.settings = settings;
    context.progress = isatty(STDERR_FILENO) != 0;
    return RunMail(mail, context, std::cout, std::cerr);
  }

  const std::string menu = OwnDirectory() + "/tavmenu";
  EnterFolder(folder, AskOnTerminal);
  // The menu's programs know only TAVEX_LPT1.
  if ((printer.source == PrinterChoice::Source::kOption ||
       printer.source == PrinterChoice::Source::kSettings) &&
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
