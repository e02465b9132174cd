#include "programs/tavex-envelope/envelope_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "console/base/whole_files.h"
#include "drawing/envelope_drawing.h"
#include "drawing/envelope_pdf.h"
#include "drawing/faces.h"
#include "mailing/printer_rules.h"
#include "pcl/envelope_place.h"
#include "pcl/interpreter.h"
#include "pcl/paper.h"
#include "programs/tavex-envelope/terminal_picture.h"

namespace tavex {

namespace {

// An envelope job is a few hundred bytes; this keeps a wrong file (or /dev/zero) from filling
// the memory.
constexpr std::size_t kLargestJob = 16 << 20;
constexpr const char* kTooLarge = "larger than 16 MiB, which no envelope job is";

// Pictures in a terminal: about the size of 80 columns of text.
constexpr double kShowDpi = 96;
// How long a terminal may take to answer what it can show.
constexpr std::chrono::milliseconds kAnswerTime{1000};

constexpr const char* kUsage =
    "Usage: tavex-envelope JOB.pcl -o OUT.pdf|OUT.png [options]\n"
    "       tavex-envelope JOB.pcl --show [options]\n"
    "Draws an envelope job captured with TAVEX_LPT1=file:JOB.pcl as the printer would print it.\n"
    "JOB.pcl may be - for standard input. The kind of drawing follows the name of OUT.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    the PDF (every page of the job) or PNG (its first page) to write\n"
    "  --envelope SIZE      no10 (the default), dl, c5, c6, monarch, b5, no9\n"
    "  --dpi N              the PNG's resolution, 30 to 1200 (default 150)\n"
    "  --columns face|tenth what a column of ESC & a # L is: the width of the font's blank\n"
    "                       (face) or 1/10 in (tenth); by default as tavex.conf says for\n"
    "                       the printer of TAVEX_LPT1, else face\n"
    "  --page envelope|letter|a4  the page the printer lays out when the job selects none:\n"
    "                       the envelope (the default), or the panel's Letter or A4, the\n"
    "                       envelope lying on it as --feed says; by default as tavex.conf\n"
    "                       says for the printer of TAVEX_LPT1\n"
    "  --feed centre|edge   where the envelope lies across a larger page: centred (the\n"
    "                       default) or against its left edge\n"
    "  --no-outline         leave out the envelope's edge and the caption below it (to\n"
    "                       print on an envelope)\n"
    "  --notes              list on standard error what the job holds that was not drawn,\n"
    "                       and what the picture assumes (its caption)\n"
    "  --show               show the envelope in this terminal, if it answers that it can\n"
    "                       (kitty graphics or sixel); -o is then not needed\n"
    "  -h, --help           show this text\n"
    "  --version            show the version\n"
    "\n"
    "Exit status: 0 drawn, 1 the job could not be read or the drawing not written,\n"
    "2 wrong arguments.\n";

struct Options {
  std::string job;
  std::string output;
  const PaperSize* envelope = &DefaultEnvelope();
  double dpi = 150;
  std::optional<PclColumnWidth> columns;
  std::optional<PrinterPage> page;
  std::optional<EnvelopeFeed> feed;
  bool outline = true;
  bool notes = false;
  bool show = false;
  bool dpi_given = false;
  bool help = false;
  bool version = false;
};

bool EndsWith(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// The error, or "" when the arguments are good.
std::string ParseArguments(const std::vector<std::string>& args, Options& options) {
  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && (arg == "-h" || arg == "--help")) {
      options.help = true;
    } else if (!only_files && arg == "--version") {
      options.version = true;
    } else if (!only_files && (arg == "-o" || arg == "--output")) {
      const std::string* v = value();
      if (!v || v->empty()) return arg + " needs a file name";
      options.output = *v;
    } else if (!only_files && arg == "--envelope") {
      const std::string* v = value();
      if (!v) return "--envelope needs a size";
      options.envelope = FindPaperSize(*v);
      if (!options.envelope) return "no envelope size is called " + *v;
    } else if (!only_files && arg == "--dpi") {
      const std::string* v = value();
      if (!v) return "--dpi needs a number";
      char* end = nullptr;
      errno = 0;
      const long dpi = std::strtol(v->c_str(), &end, 10);
      if (v->empty() || *end != '\0' || errno != 0 || dpi < 30 || dpi > 1200) {
        return "--dpi takes a whole number from 30 to 1200, not " + *v;
      }
      options.dpi = static_cast<double>(dpi);
      options.dpi_given = true;
    } else if (!only_files && arg == "--columns") {
      const std::string* v = value();
      if (!v) return "--columns needs face or tenth";
      if (*v == "face") {
        options.columns = PclColumnWidth::kFontHmi;
      } else if (*v == "tenth") {
        options.columns = PclColumnWidth::kDefaultFontHmi;
      } else {
        return "--columns takes face or tenth, not " + *v;
      }
    } else if (!only_files && arg == "--page") {
      const std::string* v = value();
      if (!v) return "--page needs envelope, letter or a4";
      options.page = PrinterPageNamed(*v);
      if (!options.page) return "--page takes envelope, letter or a4, not " + *v;
    } else if (!only_files && arg == "--feed") {
      const std::string* v = value();
      if (!v) return "--feed needs centre or edge";
      options.feed = EnvelopeFeedNamed(*v);
      if (!options.feed) return "--feed takes centre or edge, not " + *v;
    } else if (!only_files && arg == "--no-outline") {
      options.outline = false;
    } else if (!only_files && arg == "--notes") {
      options.notes = true;
    } else if (!only_files && arg == "--show") {
      options.show = true;
    } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (options.job.empty()) {
      options.job = arg;
    } else {
      return "one job at a time: " + arg + " is one too many";
    }
  }
  if (options.help || options.version) return "";
  if (options.job.empty()) return "no job named";
  if (options.output.empty() && !options.show) {
    return "no output named (-o OUT.pdf or -o OUT.png)";
  }
  if (!options.output.empty() && !EndsWith(options.output, ".pdf") &&
      !EndsWith(options.output, ".png")) {
    return "the output must end in .pdf or .png: " + options.output;
  }
  return "";
}

// The job's source: a regular file, or standard input for "-" (a pipe, say). Anything else
// named is refused before a byte is read: a FIFO could wait for ever, /dev/zero never ends.
bool OpenJob(const std::string& name, int* fd, std::string& error) {
  if (name == "-") {
    *fd = STDIN_FILENO;
    return true;
  }
  struct stat st {};
  if (const int err = OpenRegularFile(name, fd, &st)) {
    error = ReadFaultWords(err, st);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kLargestJob) {
    close(*fd);
    error = kTooLarge;
    return false;
  }
  return true;
}

// The drawing goes to a new file beside the output, renamed into place once all of it is on
// disk, so a failure (or an end asked for) leaves no half a file.
class OutputFile {
 public:
  explicit OutputFile(std::string name)
      : name_(std::move(name)), temporary_(name_ + ".tmp-" + std::to_string(getpid())) {}
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!kept_) unlink(temporary_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open() {
    unlink(temporary_.c_str());
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) err_ = errno;
    return fd_ >= 0;
  }
  bool Write(std::string_view bytes) {
    if (err_ == 0) err_ = WriteAll(fd_, bytes);
    return err_ == 0;
  }
  bool Keep() {
    if (err_ == 0 && fsync(fd_) != 0) err_ = errno;
    if (close(std::exchange(fd_, -1)) != 0 && err_ == 0) err_ = errno;
    if (err_ == 0 && std::rename(temporary_.c_str(), name_.c_str()) != 0) err_ = errno;
    kept_ = err_ == 0;
    return kept_;
  }
  int error() const { return err_; }

 private:
  std::string name_;
  std::string temporary_;
  int fd_ = -1;
  int err_ = 0;
  bool kept_ = false;
};

// SIGTERM, SIGHUP and SIGINT while a job is drawn: the drawing stops at the next page or
// read, its temporary file goes, and the program ends by the signal.
volatile std::sig_atomic_t g_ending_signal = 0;

void NoteEndingSignal(int signal) {
  g_ending_signal = signal;
}

struct EndingSignals {
  EndingSignals() {
    struct sigaction action {};
    action.sa_handler = NoteEndingSignal;  // no SA_RESTART: a read that waits is cut short
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &before[i]);
  }
  ~EndingSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &before[i], nullptr);
  }
  static constexpr int kSignals[3] = {SIGTERM, SIGHUP, SIGINT};
  struct sigaction before[3];
};

struct EndAsked {};

void EndIfAsked() {
  if (g_ending_signal != 0) throw EndAsked{};
}

// The first page (there is always one) in the controlling terminal, at a size for a screen
// unless --dpi says.
int Show(const Options& options, const PclPage& page, std::ostream& err) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    err << "tavex-envelope: --show needs a terminal: " << std::strerror(errno) << "\n";
    return kEnvelopeFailed;
  }
  DrawingOptions drawing_options;
  drawing_options.outline = options.outline;
  drawing_options.png_dpi = options.dpi_given ? options.dpi : kShowDpi;
  PictureProtocol shown = PictureProtocol::kNone;
  try {
    const std::string png = DrawPng(page, SharedFaces(), drawing_options);
    const GreyImage grey = DrawGrey(page, SharedFaces(), drawing_options);
    shown = ShowPicture(tty, tty, png, grey, kAnswerTime);
  } catch (const DrawingError& e) {
    close(tty);
    err << "tavex-envelope: " << e.what() << "\n";
    return kEnvelopeFailed;
  }
  close(tty);
  if (shown == PictureProtocol::kNone) {
    err << "tavex-envelope: this terminal does not answer that it shows pictures (kitty "
           "graphics or sixel); write a file with -o instead\n";
    return kEnvelopeFailed;
  }
  return kEnvelopeOk;
}

}  // namespace

int RunEnvelopeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  if (const std::string problem = ParseArguments(args, options); !problem.empty()) {
    err << "tavex-envelope: " << problem << "\nTry tavex-envelope --help.\n";
    return kEnvelopeBadUsage;
  }
  if (options.help) {
    out << kUsage;
    return kEnvelopeOk;
  }
  if (options.version) {
    out << "tavex-envelope " TAVEX_VERSION "\n";
    return kEnvelopeOk;
  }
  int fd = -1;
  std::string error;
  if (!OpenJob(options.job, &fd, error)) {
    err << "tavex-envelope: cannot read " << options.job << ": " << error << "\n";
    return kEnvelopeFailed;
  }
  struct Closing {
    int fd;
    ~Closing() {
      if (fd != STDIN_FILENO) close(fd);
    }
  } closing{fd};
  std::optional<OutputFile> output;
  if (!options.output.empty()) {
    output.emplace(options.output);
    if (!output->Open()) {
      err << "tavex-envelope: cannot write " << options.output << ": "
          << std::strerror(output->error()) << "\n";
      return kEnvelopeFailed;
    }
  }
  const bool pdf = !options.output.empty() && EndsWith(options.output, ".pdf");
  const EndingSignals ending;
  g_ending_signal = 0;
  std::optional<PclPage> first;
  std::vector<std::string> first_caption;
  std::size_t page_count = 0;
  try {
    DrawingOptions drawing_options;
    drawing_options.outline = options.outline;
    drawing_options.png_dpi = options.dpi;
    std::optional<PdfPages> pdf_pages;
    if (pdf) {
      pdf_pages.emplace([&](std::string_view bytes) { return output->Write(bytes); }, SharedFaces(),
                        drawing_options);
    }
    // A page is drawn and dropped as soon as it has ended (and the next page or the job's end
    // says whether the job runs on past it): only the first is kept.
    const auto take = [&](const PclPage& page, const std::vector<std::string>& caption) {
      EndIfAsked();
      if (!first) {
        first = page;
        first_caption = caption;
      }
      ++page_count;
      if (options.notes) {
        // What the picture takes for granted, as its caption says it.
        for (const std::string& line : caption) {
          err << options.job << ": envelope " << page_count << ": " << line << "\n";
        }
      }
      // The caption goes with the outline: a drawing to print on an envelope has neither.
      if (pdf_pages && page_count <= kMostPdfPages) {
        pdf_pages->Add(page, options.outline ? caption : std::vector<std::string>{});
      }
    };
    // A job captured from TAVEX_LPT1's channel is drawn as that printer is set to print; what
    // the options name counts over its section.
    const char* lpt1 = std::getenv("TAVEX_LPT1");
    SuiteSettings suite;
    PrinterSettings printer;
    if (lpt1 && *lpt1) {
      suite = SuiteSettingsForPictures();
      printer = suite.For(lpt1);
    }
    if (options.page) printer.page = *options.page;
    if (options.feed) printer.feed = *options.feed;
    printer.target = lpt1 && *lpt1 ? lpt1 : "";
    suite.printers = {printer};
    PclSettings settings = PictureSettingsFor(suite, printer.target, *options.envelope);
    if (options.columns) settings.column_width = *options.columns;
    PclInterpreter interpreter(settings, &SharedFaces());
    CaptionedPages captioned(settings, take);
    const auto drain = [&] {
      for (const PclJob& job : interpreter.TakeJobs()) {
        if (options.notes) {
          for (const PclNote& note : job.notes) {
            err << options.job << ": byte " << note.offset << ": " << note.text << "\n";
          }
        }
        for (const PclPage& page : job.pages) captioned.Page(page);
        captioned.EndJob();
      }
      for (const PclPage& page : interpreter.TakePages()) captioned.Page(page);
    };
    constexpr std::size_t kPiece = 1024;
    std::string block(64 * 1024, '\0');
    std::size_t total = 0;
    for (;;) {
      EndIfAsked();
      const ssize_t n = read(fd, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        err << "tavex-envelope: cannot read " << options.job << ": " << std::strerror(errno)
            << "\n";
        return kEnvelopeFailed;
      }
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
      if (total > kLargestJob) {
        err << "tavex-envelope: cannot read " << options.job << ": " << kTooLarge << "\n";
        return kEnvelopeFailed;
      }
      // In small pieces, so that the pages ended in one piece are few whatever they hold.
      const std::string_view got(block.data(), static_cast<std::size_t>(n));
      for (std::size_t at = 0; at < got.size(); at += kPiece) {
        interpreter.Feed(got.substr(at, kPiece));
        drain();
      }
    }
    interpreter.Finish();
    drain();
    if (!first) {
      err << "tavex-envelope: " << options.job << " prints nothing; the envelope is blank\n";
      const PclPage blank = BlankPage(settings);
      take(blank, PictureCaption(blank, 0, true, settings));
    }
    if (pdf_pages) {
      if (page_count > kMostPdfPages) {
        err << "tavex-envelope: " << options.job << " has " << page_count
            << " pages; the PDF holds the first " << kMostPdfPages << "\n";
      }
      pdf_pages->Finish();
    } else if (output) {
      if (page_count > 1) {
        err << "tavex-envelope: " << options.job << " has " << page_count
            << " pages; the PNG shows the first\n";
      }
      if (options.outline) drawing_options.captions = {first_caption};
      output->Write(DrawPng(*first, SharedFaces(), drawing_options));
    }
  } catch (const DrawingError& e) {
    if (output && output->error() != 0) {
      err << "tavex-envelope: cannot write " << options.output << ": "
          << std::strerror(output->error()) << "\n";
    } else {
      err << "tavex-envelope: " << e.what() << "\n";
    }
    return kEnvelopeFailed;
  } catch (const EndAsked&) {
    output.reset();  // its temporary goes
    err << "tavex-envelope: ended by signal " << g_ending_signal << "; nothing written\n";
    return 128 + g_ending_signal;
  }
  if (output && !output->Keep()) {
    err << "tavex-envelope: cannot write " << options.output << ": "
        << std::strerror(output->error()) << "\n";
    return kEnvelopeFailed;
  }
  if (options.show) return Show(options, *first, err);
  return kEnvelopeOk;
}

}  // namespace tavex
