#include "programs/tavex/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/base/fatal.h"
#include "console/base/shown_text.h"
#include "console/base/system_errors.h"
#include "console/base/whole_files.h"
#include "console/files/data_files.h"
#include "console/files/data_reader.h"
#include "console/files/file_names.h"
#include "console/files/reading_rule.h"
#include "console/files/scan_kernels.h"
#include "console/printer/printer.h"
#include "console/printer/printer_devices.h"
#include "names/names_parser.h"
#include "pcl/paper.h"
#include "printing/envelope_job/envelope.h"
#include "printing/printers.h"
#include "programs/tavex/attempt.h"
#include "programs/tavex/sync_command.h"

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

// env.dat holds three short items; no file of settings is larger than this.
constexpr std::size_t kLargestSettings = 1 << 20;
// Longer than five fields of the longest text, with room for quotes, blanks and NULs: no record.
constexpr std::size_t kLongestLine = 1 << 20;

// Large reads for the count; a proven line fits in one, so none is longer than kLongestLine.
constexpr std::size_t kCountBlock = 1 << 20;
static_assert(kCountBlock <= kLongestLine);

// Where the first LF without a CR right before it lies in [p, p + n), npos when none; `before`
// is the byte before p. A word of 64 bytes at a time: a names.dat has an LF on every line.
std::size_t FindBareLineFeed(const std::uint8_t* p, std::size_t n, std::uint8_t before) {
  std::size_t at = 0;
#if defined(__SSE2__)
  std::uint64_t cr_before = before == '\r' ? 1 : 0;
  for (; at + 64 <= n; at += 64) {
    std::uint64_t cr = 0, lf = 0;
    for (unsigned k = 0; k < 4; ++k) {
      cr |= std::uint64_t{StopSet<'\r'>::Mask(p + at + 16 * k)} << (16 * k);
      lf |= std::uint64_t{StopSet<'\n'>::Mask(p + at + 16 * k)} << (16 * k);
    }
    if (const std::uint64_t bare = LineFeedsNotAfterCr(cr, lf, cr_before)) {
      return at + static_cast<std::size_t>(__builtin_ctzll(bare));
    }
    cr_before = cr >> 63;
  }
#endif
  const std::size_t lf =
      FindLineFeedNotAfterCr(std::string_view(reinterpret_cast<const char*>(p + at), n - at),
                             static_cast<char>(at == 0 ? before : p[at - 1]));
  return lf == std::string_view::npos ? lf : at + lf;
}

// A regular file read at offsets up to the size it had when opened, so that the record
// prefilter may prove long runs of it on threads; noting, of the bytes read here, where the
// first LF without a CR before it lies (the lines the threads prove hold none).
class SizedSource : public SizedFileSource {
 public:
  using SizedFileSource::SizedFileSource;
  std::size_t Read(std::uint8_t* into, std::size_t n) override {
    const long got = ReadAt(at_, into, n);
    if (got < 0) FatalError(CodeOfErrno(SystemWork::kRead, errno));
    if (got == 0) return 0;
    if (bare_lf_ == kNone) {
      const std::size_t lf = FindBareLineFeed(into, static_cast<std::size_t>(got), last_);
      if (lf != std::string_view::npos) bare_lf_ = at_ + lf;
    }
    last_ = into[got - 1];
    at_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
  bool CanSeek() const override { return true; }
  void Seek(std::uint64_t offset) override {
    at_ = offset;
    // The byte before, for an LF right at the offset.
    last_ = 0;
    if (offset > 0 && ReadAt(offset - 1, &last_, 1) != 1) last_ = 0;
  }
  bool BareLineFeedBefore(std::uint64_t end) const { return bare_lf_ < end; }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::uint64_t at_ = 0;
  std::uint8_t last_ = 0;
  std::uint64_t bare_lf_ = kNone;
};

// What the lines of names.dat are, counted as TAVFIND counts them, one line in memory at a time.
struct NamesCount {
  std::int64_t lines = 0;
  std::vector<std::pair<std::int64_t, int>> odd;  // the first lines that are no record
  std::int64_t more_odd = 0;
  std::int64_t too_long = 0;  // the line, from which on the count stopped
  bool bare_line_feeds = false;
};

NamesCount CountNames(int fd, std::uint64_t size) {
  NamesCount count;
  SizedSource source(fd, size);
  DataReader reader(source, kCountBlock, kLongestLine);
  // The prefilter passes whole runs of lines it proves to be records (a 1Ah, the text it is
  // told to look for, ends the data and so is never in a record); only the rest is parsed.
  const RecordQuery no_text{0, std::string_view("\x1a", 1)};
  std::string line;
  for (;;) {
    count.lines += reader.SkipUnmatchedRecords(std::numeric_limits<std::int64_t>::max(), no_text);
    bool more = false;
    const int code = FailureCode([&] { more = reader.ReadLine(&line); });
    if (code == static_cast<int>(ErrorCode::kIllegalFunctionCall)) {
      count.too_long = count.lines + 1;
      return count;
    }
    if (code != 0) FatalError(static_cast<ErrorCode>(code));
    if (!more) break;
    ++count.lines;
    // The fields as the line alone gives them, its CR put back and the scans' slack behind.
    line.push_back('\r');
    line.append(kScanSlack, '\0');
    const int fields =
        CountFields(std::string_view(line).substr(0, line.size() - kScanSlack), kScanSlack);
    if (fields != kFieldCount) {
      if (count.odd.size() < kLinesShown) {
        count.odd.emplace_back(count.lines, fields);
      } else {
        ++count.more_odd;
      }
    }
  }
  count.bare_line_feeds = source.BareLineFeedBefore(reader.position());
  return count;
}

std::string Unreadable(int err, const struct stat& st) {
  return (err == kNotRegularFile ? "it is " : "") + ReadFaultWords(err, st);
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
  int fd = -1;
  struct stat st {};
  if (const int err = OpenRegularFile(name, &fd, &st)) {
    report.Problem("it cannot be read: " + Unreadable(err, st) + ".");
    return;
  }
  NamesCount count;
  const int code =
      FailureCode([&] { count = CountNames(fd, static_cast<std::uint64_t>(st.st_size)); });
  close(fd);
  if (code != 0) {
    report.Problem("it cannot be read: " + std::string(ErrorMessage(code)) + ".");
    return;
  }
  if (count.bare_line_feeds) {
    report.Problem(
        "its lines end in LF alone (as another editor writes them), and TAVFIND sees only CR "
        "as a line end, so it reads them as one line. TAVKEY (choice 1 of the menu) offers to "
        "convert names.dat to CR LF line ends when it starts, and keeps the old file as "
        "names.bak.");
    return;
  }
  if (count.too_long != 0) {
    report.Problem("line " + std::to_string(count.too_long) +
                   " is longer than any record can be (1 MiB), so TAVFIND's records go wrong "
                   "from there on; the lines after it were not counted.");
    return;
  }
  report.Fine(count.lines == 0
                  ? "no records yet (the file is empty)."
                  : Plural(static_cast<std::size_t>(count.lines), "record", "records") +
                        ", with CR LF line ends.");
  for (const auto& [number, fields] : count.odd) {
    report.Problem("line " + std::to_string(number) + " holds " +
                   Plural(static_cast<std::size_t>(fields), "field", "fields") +
                   " instead of 5, so TAVFIND's records go wrong from there on; TAVKEY lists "
                   "such lines when it starts, to be mended.");
  }
  if (count.more_odd > 0) {
    report.Problem(Plural(static_cast<std::size_t>(count.more_odd), "more line", "more lines") +
                   " like that.");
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
  struct stat st {};
  if (const int err = ReadRegularFile(name, bytes, kLargestSettings, &st)) {
    report.Problem("it cannot be read: " +
                   (err == EFBIG ? std::string("it is larger than any env.dat (1 MiB)")
                                 : Unreadable(err, st)) +
                   ".");
    return;
  }
  if (HoldsLineFeedNotAfterCr(bytes)) {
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
  if (const int printable = FailureCode([&] { CheckPrintable(settings); }); printable != 0) {
    report.Problem(Number(settings.top_lines) +
                   " empty lines above the address are more than an envelope can be printed "
                   "with, so every envelope ends in \"" +
                   std::string(ErrorMessage(printable)) + "\". Write a number below 16777216.");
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
                                  PclSettings{})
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
    if (const auto sync = CheckSync(folder.path)) {
      report.Heading(sync->heading);
      for (const auto& [problem, line] : sync->lines) {
        if (problem) {
          report.Problem(line);
        } else {
          report.Fine(line);
        }
      }
    }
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
