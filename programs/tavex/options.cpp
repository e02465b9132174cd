#include "programs/tavex/options.h"

#include <optional>
#include <string_view>
#include "printing/printers.h"

#include "console/base/shown_text.h"

namespace tavex {

namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw CommandError("tavex: " + what + " (see tavex --help)", kUsageStatus);
}

// The value of an option: attached ("-CDIR", "--print-to=TARGET") or the next argument.
std::string TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                      std::optional<std::string_view> attached) {
  std::string value;
  if (attached) {
    value = std::string(*attached);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  }
  if (value.empty()) Refuse(std::string(name) + " needs a value");
  return value;
}

void SetAction(Options& options, Action action, std::string_view name, bool& given) {
  if (given)
    Refuse(std::string(name) +
           " cannot be combined with another of --check, --printers, --help, --version");
  options.action = action;
  given = true;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool action_given = false;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string_view view = arg;
    const bool sync = options.action == Action::kSync;
    if (sync && (arg == "--setup" || arg.starts_with("--setup="))) {
      if (options.setup_url) Refuse("--setup is given twice");
      options.setup_url = TakeValue(args, i, "--setup",
                                    arg.size() > 7 ? std::optional(view.substr(8)) : std::nullopt);
      continue;
    }
    if (sync && arg == "--dry-run") {
      options.dry_run = true;
      continue;
    }
    if (!sync && (arg == "--setup" || arg.starts_with("--setup=") || arg == "--dry-run")) {
      Refuse(arg.substr(0, arg.find('=')) + " goes with tavex sync");
    }
    if (arg == "sync" && !options_end && !action_given) {
      options.action = Action::kSync;
      action_given = true;
      continue;
    }
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      Refuse("unexpected argument '" + ShownText(arg) + "'");
    }
    if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      SetAction(options, Action::kHelp, arg, action_given);
    } else if (arg == "--version") {
      SetAction(options, Action::kVersion, arg, action_given);
    } else if (arg == "--check") {
      SetAction(options, Action::kCheck, arg, action_given);
    } else if (arg == "--printers") {
      SetAction(options, Action::kPrinters, arg, action_given);
    } else if (arg.starts_with("-C")) {
      if (options.folder) Refuse("-C is given twice");
      options.folder =
          TakeValue(args, i, "-C", arg.size() > 2 ? std::optional(view.substr(2)) : std::nullopt);
    } else if (arg == "--print-to" || arg.starts_with("--print-to=")) {
      if (options.print_to) Refuse("--print-to is given twice");
      options.print_to = TakeValue(args, i, "--print-to",
                                   arg.size() > 10 ? std::optional(view.substr(11)) : std::nullopt);
    } else {
      // Options that the printer helpers add (a list of the printers, say) go above.
      Refuse("unknown option '" + ShownText(arg) + "'");
    }
  }
  if (options.action == Action::kSync && options.print_to) {
    Refuse("--print-to does not go with tavex sync");
  }
  if (options.setup_url && options.dry_run) Refuse("--setup cannot be combined with --dry-run");
  return options;
}

namespace {

// A reduced build says what it lacks, where the text above offers it, wrapped as the rest.
std::string BuildNote() {
  const std::string missing = MissingFromThisBuild();
  if (missing.empty()) return "";
  std::string note = "\n", line;
  std::size_t start = 0;
  while (start < missing.size()) {
    std::size_t end = missing.find(' ', start);
    if (end == std::string::npos) end = missing.size();
    const std::string word = missing.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > 76) {
      note += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return note + line + "\n";
}

}  // namespace

std::string HelpText() {
  return R"(Usage: tavex [-C DIR] [--print-to TARGET]
       tavex [-C DIR] [--print-to TARGET] --check
       tavex [--print-to TARGET] --printers
       tavex [-C DIR] [--print-to TARGET] mail envelopes|labels WHICH [OPTIONS]
       tavex sheets [PATTERN]
       tavex [-C DIR] sync [--dry-run]
       tavex [-C DIR] sync --setup URL
       tavex --help | --version

Starts the TAVEX menu (tavmenu) in your address folder, the folder that holds
names.dat (the names and addresses) and env.dat (the envelope settings).

  -C DIR             use DIR as the address folder
  --print-to TARGET  send this run's envelopes to TARGET instead of TAVEX_LPT1
  --check            say where the data files are, whether they read as they
                     should, and where envelopes will go; nothing is printed
  --printers         list the CUPS printer queues, the TAVEX_LPT1 setting for
                     each and whether it gets the PCL job as it is or the
                     envelope drawn as a PDF; nothing is printed
  sync               bring names.dat and the CardDAV address book into step,
                     both ways (through vdirsyncer); --dry-run says what it
                     would change and changes nothing
  sync --setup URL   sync with the address book at URL (its user name and
                     password command go into vdirsyncer's configuration,
                     never on the command line)
  -h, --help         show this help and end
  --version          show the version and end

The address folder is DIR of -C, else $TAVEX_HOME, else ~/.local/share/tavex.
When it or its files are missing, tavex asks, then makes the folder with an
empty names.dat and the example env.dat.

TARGET, like TAVEX_LPT1 (unset: /dev/lp0), is a printer device such as
/dev/usb/lp0, socket://HOST[:PORT] for a network printer's raw port,
cups:QUEUE for a CUPS queue (cups: alone for the default one),
preview:DIR to draw each envelope as a PDF and a PNG in DIR, or
file:PATH to add each envelope's print job to a file. A relative PATH given
to --print-to is taken from the folder tavex was started in.

tavex mail prints an envelope or a label for each selected record in one
job, and tavex sheets lists the label sheets; tavex mail --help says more.

More in tavex(1), tavmenu(1) and tavex-files(5).
)" + BuildNote();
}

}  // namespace tavex
