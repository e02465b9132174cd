#include "commands/tavex/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/tavex/attempt.h"
#include "console/data_files.h"
#include "console/fatal.h"
#include "console/files/file_names.h"
#include "console/printer.h"
#include "console/printer/printer_devices.h"
#include "console/shown_text.h"
#include "console/whole_files.h"
#include "names/envelope.h"
#include "names/names_parser.h"
#include "pcl/paper.h"
#include "printers/printers.h"

namespace tavex {

namespace {

constexpr std::size_t kLinesShown = 5;

constexpr const char* kPrinterForms =
    "a printer device such as /dev/usb/lp0, socket://HOST[:PORT] for a network printer, "
    "cups:QUEUE for a CUPS queue (tavex --printers lists them), or file:PATH to keep the print "
    "jobs in a file";

// The report and whether anything in it stands in the way. Its lines hold paths and settings
// from outside, shortened where they are put in (ShownText); no control reaches the terminal.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void Heading(const std::string& line) { out_ << EscapedText(line) << '\n'; }
  void Fine(const std::string& line) { Wrap(line); }
  void Problem(const std::string& line) {
    Wrap("Problem: " + line);
    ++problems_;
  }
  int problems() const { return problems_; }

 private:
  // Indented and broken between words to fit 80 columns.
  void Wrap(const std::string& words) {
    constexpr std::size_t kWidth = 78;
    const std::string text = EscapedText(words);
    std::string line = " ";
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(start, end - start);
      if (line.size() + 1 + word.size() > kWidth && line.size() > 4) {
        out_ << line << '\n';
        line = "   ";
      }
      line += ' ' + word;
      start = end + 1;
    }
    out_ << line << '\n';
  }

  std::ostream& out_;
  int problems_ = 0;
};

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where the name leads in the current directory (names.DAT for names.dat); empty when absent.
std::string Resolve(const char* name) {
  std::string found;
  if (FailureCode([&] { found = ResolveFileName(name); }) != 0) return {};
  return found;
}

// The whole file; false with errno when it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const int err = ReadAll(fd, bytes);
  close(fd);
  errno = err;
  return err == 0;
}

bool HasBareLineFeed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
  }
  return false;
}

std::string Number(float value) {
  std::string printed = PrintedNumber(value);
  if (!printed.empty() && printed[0] == ' ') printed.erase(0, 1);
  return printed;
}

void CheckNames(const std::string& folder, Report& report) {
  const std::string name = Resolve("names.dat");
  if (name.empty()) {
    report.Heading("names.dat: not in " + ShownText(folder));
    report.Problem(
        "TAVFIND needs names.dat. Start tavex to add an empty one, or add a first name with "
        "TAVKEY (choice 1 of the menu).");
    return;
  }
  const std::string path = folder + "/" + name;
  report.Heading("names.dat: " + ShownText(path));
  std::string bytes;
  if (!ReadWhole(name, bytes)) {
    report.Problem("it cannot be read: " + std::string(std::strerror(errno)) + ".");
    return;
  }
  const NamesFile file = ParseNames(std::move(bytes));
  if (file.HasBareLineFeeds()) {
    report.Problem(
        "its lines end in LF alone (as another editor writes them), and TAVFIND sees only CR "
        "as a line end, so it reads them as one line. TAVKEY (choice 1 of the menu) offers to "
        "convert names.dat to CR LF line ends when it starts, and keeps the old file as "
        "names.bak.");
    return;
  }
  report.Fine(file.lines.empty()
                  ? "no records yet (the file is empty)."
                  : Plural(file.lines.size(), "record", "records") + ", with CR LF line ends.");
  std::size_t odd = 0;
  for (const NamesLine& line : file.lines) {
    if (line.IsRecord()) continue;
    if (++odd <= kLinesShown) {
      report.Problem("line " + std::to_string(line.number) + " holds " +
                     Plural(line.fields.size(), "field", "fields") +
                     " instead of 5, so TAVFIND's records go wrong from there on; TAVKEY lists "
                     "such lines when it starts, to be mended.");
    }
  }
  if (odd > kLinesShown) {
    report.Problem(Plural(odd - kLinesShown, "more line", "more lines") + " like that.");
  }
}

void CheckSettings(const std::string& folder, Report& report) {
  const std::string name = Resolve("env.dat");
  if (name.empty()) {
    report.Heading("env.dat: not in " + ShownText(folder));
    report.Problem(
        "TAVFIND reads the envelope settings from env.dat for every envelope. Start tavex to "
        "add the example one.");
    return;
  }
  report.Heading("env.dat: " + ShownText(folder + "/" + name));
  std::string bytes;
  if (!ReadWhole(name, bytes)) {
    report.Problem("it cannot be read: " + std::string(std::strerror(errno)) + ".");
    return;
  }
  if (HasBareLineFeed(bytes)) {
    report.Problem(
        "its lines end in LF alone, and TAVFIND sees only CR as a line end. Write it with CR LF "
        "line ends, for example with: sed -i 's/\\r*$/\\r/' " +
        name);
    return;
  }
  EnvelopeSettings settings;
  const int code = FailureCode([&] { settings = ReadEnvelopeSettings(); });
  if (code != 0) {
    report.Problem(
        "it does not read as three items (font style, empty lines above the address, "
        "left margin): " +
        std::string(ErrorMessage(code)) + ".");
    return;
  }
  const bool proportional = TextEquals(UpperCase(settings.font_style), "PROPORTIONAL");
  report.Fine(std::string(proportional ? "the proportional face" : "the fixed-pitch face") + ", " +
              Number(settings.top_lines) + " empty lines above the address, left margin " +
              Number(settings.left_margin) + ".");
}

// Opens the target as the first envelope would, and lets it go again without a byte sent.
int OpenCode(const std::string& target) {
  return FailureCode([&] { OpenPrinterTarget(target)->Close(); });
}

void CheckFileTarget(const std::string& path, Report& report) {
  const std::string shown = ShownText(path);
  if (path.empty()) {
    report.Problem("file: names no file; write file:PATH.");
    return;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Opening it would make it; say whether the first envelope can.
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
      report.Problem("the file " + shown +
                     " does not exist and cannot be made: " + std::strerror(errno) + ".");
    } else {
      report.Fine("the file " + shown + " does not exist yet; the first envelope makes it.");
    }
    return;
  }
  if (const int code = OpenCode("file:" + path); code != 0) {
    report.Problem("the file " + shown + " cannot be opened for adding: " +
                   (access(path.c_str(), W_OK) != 0 ? std::strerror(errno) : ErrorMessage(code)) +
                   ".");
    return;
  }
  report.Fine("print jobs are added to the file " + shown + ", which can be opened now.");
}

void CheckDevice(const std::string& path, Report& report) {
  const std::string shown = ShownText(path);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    report.Problem(shown +
                   (errno == ENOENT ? " does not exist"
                                    : " cannot be reached: " + std::string(std::strerror(errno))) +
                   ", so envelopes cannot be printed. Set TAVEX_LPT1 to the printer (" +
                   kPrinterForms + "), or name it for one run with tavex --print-to TARGET.");
    return;
  }
  if (!S_ISCHR(st.st_mode)) {
    report.Problem(shown +
                   " is not a printer device (a character device such as /dev/lp0); "
                   "to keep the print jobs in that file, set TAVEX_LPT1 to file:" +
                   shown + ".");
    return;
  }
  if (access(path.c_str(), W_OK) != 0) {
    report.Problem("you may not write to " + shown + ": " + std::strerror(errno) +
                   " (printer devices usually belong to the group lp).");
    return;
  }
  if (const int code = OpenCode(path); code != 0) {
    report.Problem(shown + " cannot be opened now: " + ErrorMessage(code) + ".");
    return;
  }
  report.Fine(shown + " can be opened now.");
}

// The faces the drawing needs: without them every envelope drawn is "Device unavailable".
bool CheckFaces(Report& report) {
  const PrinterModule* module = LoadedPrinterModule();
  if (!module || !module->metrics || module->metrics()) return true;
  const std::string why = module
                              ->draw_pdf(
                                  "\x1b"
                                  "E",
                                  DefaultEnvelope())
                              .error;
  report.Problem("envelopes cannot be drawn: " + why +
                 " (Debian's fonts-liberation2 has the faces).");
  return false;
}

// A preview folder that is missing is made by the first envelope when its parent is there;
// the check makes nothing.
void CheckPreview(const std::string& target, Report& report) {
  constexpr std::size_t kPrefix = std::string_view("preview:").size();
  const std::string dir = target.size() > kPrefix ? target.substr(kPrefix) : std::string(".");
  if (!CheckFaces(report)) return;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    const std::string parent = std::filesystem::path(dir).parent_path().string();
    if (stat(parent.empty() ? "." : parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      report.Fine("the folder " + dir + " does not exist yet; the first envelope makes it.");
    } else {
      report.Problem("the folder " + dir + " does not exist, nor " +
                     (parent.empty() ? "." : parent) + ", where it would be made.");
    }
    return;
  }
  if (const int code = OpenCode(target); code != 0) {
    report.Problem(target + " cannot be opened now: " + ErrorMessage(code) +
                   (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)
                        ? " (" + dir + " is not a folder)."
                        : "."));
  } else {
    report.Fine(target + " can be opened now.");
  }
}

void CheckPrinter(const PrinterChoice& printer, Report& report) {
  const std::string shown = ShownText(printer.target);
  report.Heading("Envelopes go to: " + shown + " (" + SourceWords(printer.source) + ")");
  const std::string_view target = printer.target;
  if (target.starts_with("file:")) {
    CheckFileTarget(printer.target.substr(5), report);
  } else if (target.starts_with("socket://")) {
    if (const int code = OpenCode(printer.target); code != 0) {
      report.Problem("no printer answers at " + shown + ": " + ErrorMessage(code) + ".");
    } else {
      report.Fine("a printer answers at " + shown + " (nothing was sent).");
    }
  } else if (!target.empty() && target[0] == '/') {
    CheckDevice(printer.target, report);
  } else if (const std::string lacking = TargetMissingFromThisBuild(target); !lacking.empty()) {
    report.Problem(printer.target + " cannot be used: " + lacking + ".");
  } else if ((target.starts_with("preview:") || target.starts_with("cups:")) &&
             !PrinterModuleProblem().empty()) {
    report.Problem(shown + " cannot be opened: the printer module is not loaded: " +
                   PrinterModuleProblem() + ".");
  } else if (target.starts_with("preview:")) {
    CheckPreview(printer.target, report);
#ifdef TAVEX_MODULE_HAS_CUPS
  } else if (target.starts_with("cups:")) {
    const CupsReport check = LoadedPrinterModule()->check_cups(target.substr(5));
    if (check.ok) {
      report.Fine(check.words + " (nothing was sent).");
    } else {
      report.Problem(check.words + ".");
    }
#endif
  } else if (const int code = OpenCode(printer.target); code != 0) {
    // A kind with a prefix (preview:, say) was understood and could not be opened; a bare
    // word is most likely a mistyped setting.
    std::string hint;
    if (const auto colon = target.find(':'); colon == std::string_view::npos || colon < 2) {
      hint = std::string(" TAVEX_LPT1 and --print-to take ") + kPrinterForms + ".";
    }
    report.Problem(shown + " cannot be opened now: " + ErrorMessage(code) + "." + hint);
  } else {
    report.Fine(shown + " can be opened now.");
  }
}

}  // namespace

bool CheckSetup(const AddressFolder& folder, const PrinterChoice& printer, std::ostream& out) {
  Report report(out);
  report.Heading("Address folder: " + ShownText(folder.path) + " (" + SourceWords(folder.source) +
                 ")");
  struct stat st;
  if (stat(folder.path.c_str(), &st) != 0) {
    if (errno == ENOENT && folder.source != AddressFolder::Source::kOption) {
      report.Problem(
          "it does not exist yet. Start tavex to make it, with an empty names.dat "
          "and the example env.dat (it asks first).");
    } else {
      report.Problem("it cannot be reached: " + std::string(std::strerror(errno)) + ".");
    }
  } else if (!S_ISDIR(st.st_mode)) {
    report.Problem("it is not a folder.");
  } else if (chdir(folder.path.c_str()) != 0) {
    report.Problem("it cannot be entered: " + std::string(std::strerror(errno)) + ".");
  } else {
    CheckNames(folder.path, report);
    CheckSettings(folder.path, report);
  }
  CheckPrinter(printer, report);
  if (const std::string missing = MissingFromThisBuild(); !missing.empty()) {
    report.Heading("This build:");
    report.Fine(missing);
  }
  out << (report.problems() == 0
              ? "Everything is ready.\n"
              : Plural(static_cast<std::size_t>(report.problems()), "problem", "problems") +
                    " found.\n");
  return report.problems() == 0;
}

}  // namespace tavex
