#include "commands/envelope/envelope_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "commands/envelope/terminal_picture.h"
#include "console/whole_files.h"
#include "drawing/envelope_drawing.h"
#include "drawing/envelope_pdf.h"
#include "drawing/faces.h"
#include "pcl/paper.h"

namespace tavex {

namespace {

// An envelope job is a few hundred bytes; this keeps a wrong file (or /dev/zero) from filling
// the memory.
constexpr std::size_t kLargestJob = 16 << 20;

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
    "  --no-outline         leave out the envelope's edge and the caption below it (to\n"
    "                       print on an envelope)\n"
    "  --notes              list on standard error what the job holds that was not drawn,\n"
    "                       and what the picture assumes (its caption)\n"
    "  --show               show the envelope in this terminal, if it answers that it can\n"
    "                       (kitty graphics or sixel); -o is then not needed\n"
    "  -h, --help           show this text\n"
    "\n"
    "Exit status: 0 drawn, 1 the job could not be read or the drawing not written,\n"
    "2 wrong arguments.\n";

struct Options {
  std::string job;
  std::string output;
  const PaperSize* envelope = &DefaultEnvelope();
  double dpi = 150;
  bool outline = true;
  bool notes = false;
  bool show = false;
  bool dpi_given = false;
  bool help = false;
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
  if (options.help) return "";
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

bool ReadJob(const std::string& name, std::string& bytes, std::string& error) {
  const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int err = ReadAll(fd, bytes, kLargestJob);
  if (err == EFBIG) {
    error = "larger than 16 MiB, which no envelope job is";
  } else if (err != 0) {
    error = std::strerror(err);
  }
  if (fd != STDIN_FILENO) close(fd);
  return error.empty();
}

// Writes beside the output and renames it into place, so a failure leaves no half a file.
bool WriteOutput(const std::string& name, const std::string& bytes, std::string& error) {
  const int err = ReplaceFileWith(name, name + ".tmp-" + std::to_string(getpid()), bytes);
  if (err != 0) error = std::strerror(err);
  return err == 0;
}

// The first page (there is always one) in the controlling terminal, at a size for a screen
// unless --dpi says.
int Show(const Options& options, const std::vector<PclPage>& pages, std::ostream& err) {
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
    const std::string png = DrawPng(pages.front(), SharedFaces(), drawing_options);
    const GreyImage grey = DrawGrey(pages.front(), SharedFaces(), drawing_options);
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
  std::string job, error;
  if (!ReadJob(options.job, job, error)) {
    err << "tavex-envelope: cannot read " << options.job << ": " << error << "\n";
    return kEnvelopeFailed;
  }
  std::string drawing;
  std::vector<PclPage> pages;
  try {
    PclSettings settings;
    settings.paper = options.envelope;
    const auto jobs = InterpretJobs(job, settings);
    pages = AllPages(jobs);
    auto captions = PictureCaptions(jobs, settings);
    if (pages.empty()) captions = {PictureCaption({}, 0, settings)};
    if (options.notes) {
      for (const PclJob& j : jobs) {
        for (const PclNote& note : j.notes) {
          err << options.job << ": byte " << note.offset << ": " << note.text << "\n";
        }
      }
      // What the picture takes for granted, as its caption says it.
      for (std::size_t i = 0; i < captions.size(); ++i) {
        for (const std::string& line : captions[i]) {
          err << options.job << ": envelope " << i + 1 << ": " << line << "\n";
        }
      }
    }
    if (pages.empty()) {
      err << "tavex-envelope: " << options.job << " prints nothing; the envelope is blank\n";
      pages.push_back(BlankEnvelope(*options.envelope));
    }
    DrawingOptions drawing_options;
    drawing_options.outline = options.outline;
    drawing_options.png_dpi = options.dpi;
    // The caption goes with the outline: a drawing to print on an envelope has neither.
    if (options.outline) drawing_options.captions = captions;
    if (options.output.empty()) {
      // --show alone
    } else if (EndsWith(options.output, ".pdf")) {
      drawing = DrawPdf(pages, SharedFaces(), drawing_options);
    } else {
      if (pages.size() > 1) {
        err << "tavex-envelope: " << options.job << " has " << pages.size()
            << " pages; the PNG shows the first\n";
      }
      drawing = DrawPng(pages.front(), SharedFaces(), drawing_options);
    }
  } catch (const DrawingError& e) {
    err << "tavex-envelope: " << e.what() << "\n";
    return kEnvelopeFailed;
  }
  if (!options.output.empty() && !WriteOutput(options.output, drawing, error)) {
    err << "tavex-envelope: cannot write " << options.output << ": " << error << "\n";
    return kEnvelopeFailed;
  }
  if (options.show) return Show(options, pages, err);
  return kEnvelopeOk;
}

}  // namespace tavex
