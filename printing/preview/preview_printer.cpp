#include "printing/preview/preview_printer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "drawing/envelope_drawing.h"
#include "drawing/envelope_pdf.h"
#include "drawing/faces.h"
#include "mailing/printer_rules.h"
#include "printing/envelope_size/envelope_choice.h"

namespace tavex {

namespace {

constexpr ErrorCode kUnavailable = ErrorCode::kDeviceUnavailable;
constexpr ErrorCode kDrawingFault = ErrorCode::kDeviceIoError;
// Enough tries to get past any number of envelopes another process names at the same time.
constexpr int kNamingTries = 1000;

// The number of an "envelope-NNNN.pdf" or ".png" name, or 0.
int EnvelopeNumber(const char* name) {
  int number = 0, length = 0;
  char ext[5] = {};
  if (std::sscanf(name, "envelope-%9d%n.%4s", &number, &length, ext) != 2) return 0;
  if (length < 13) return 0;  // "envelope-" and at least four digits
  const std::string rest = name + length;
  return rest == ".pdf" || rest == ".png" ? number : 0;
}

std::string NumberedName(int number, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "envelope-%04d.%s", number, ext);
  return name;
}

// The name of a job's drawing: 0 the PDF, 1 the first page's PNG, 2 the second page's, ...
std::string DrawingName(int number, std::size_t drawing) {
  if (drawing == 0) return NumberedName(number, "pdf");
  if (drawing == 1) return NumberedName(number, "png");
  char name[64];
  std::snprintf(name, sizeof name, "envelope-%04d-%zu.png", number, drawing);
  return name;
}

// Writes bytes to a new file in dir under name and puts it on disk; errno on failure, with
// nothing left behind.
int WriteNewFile(int dir_fd, const std::string& name, const std::string& bytes,
                 WriteCall write_call) {
  const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = WriteAll(fd, bytes, write_call);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) unlinkat(dir_fd, name.c_str(), 0);
  return err;
}

// Gives a file its name unless that name is taken.
int RenameWithoutReplacing(int dir_fd, const std::string& from, const std::string& to) {
  if (renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link never replaces either.
  if (linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return errno;
  unlinkat(dir_fd, from.c_str(), 0);
  return 0;
}

}  // namespace

int NextEnvelopeNumber(const std::string& dir) {
  int highest = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      const int number = EnvelopeNumber(entry->d_name);
      if (number > highest) highest = number;
    }
    closedir(d);
  }
  return highest + 1;
}

PreviewPrinter::PreviewPrinter(std::string dir, const PaperSize& envelope, double dpi,
                               WriteCall write_call)
    : PreviewPrinter(
          std::move(dir),
          [&] {
            PclSettings s;
            s.paper = &envelope;
            return s;
          }(),
          dpi, write_call) {}

PreviewPrinter::PreviewPrinter(std::string dir, const PclSettings& settings, double dpi,
                               WriteCall write_call)
    : dir_(std::move(dir)),
      settings_(settings),
      dpi_(dpi),
      write_call_(write_call),
      interpreter_(settings_, &SharedFaces()) {}

PreviewPrinter::~PreviewPrinter() {
  Close();
}

void PreviewPrinter::Write(const std::uint8_t* bytes, std::size_t n) {
  if (closed_) FatalError(kUnavailable);
  interpreter_.Feed(std::string_view(reinterpret_cast<const char*>(bytes), n));
  if (const auto fault = SaveFinishedJobs()) {
    faulted_ = true;  // after a fault nothing more reaches the folder, not even from Close
    FatalError(*fault);
  }
}

void PreviewPrinter::Close() {
  if (closed_) return;
  closed_ = true;
  if (faulted_) return;
  interpreter_.Finish();
  // Nothing can be reported from here; a failed Save has taken back what it wrote.
  (void)SaveFinishedJobs();
}

std::optional<ErrorCode> PreviewPrinter::SaveFinishedJobs() {
  // Pages kept before belong to the first job that has ended since.
  for (PclJob& job : interpreter_.TakeJobs()) {
    Keep(std::move(job.pages));
    if (pending_.empty()) continue;
    const auto fault = Save(pending_);
    pending_.clear();
    if (fault) return fault;
  }
  Keep(interpreter_.TakePages());
  return std::nullopt;
}

void PreviewPrinter::Keep(std::vector<PclPage>&& pages) {
  for (PclPage& page : pages) {
    if (pending_.size() < kMostPdfPages) pending_.push_back(std::move(page));
  }
}

std::optional<ErrorCode> PreviewPrinter::Save(const std::vector<PclPage>& pages) {
  // The PDF, then a PNG for each page: envelope-NNNN.png, envelope-NNNN-2.png, ...
  std::vector<std::string> drawings;
  try {
    DrawingOptions options;
    options.png_dpi = dpi_;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      options.captions.push_back(PictureCaption(pages[i], i, i + 1 == pages.size(), settings_));
    }
    drawings.push_back(DrawPdf(pages, SharedFaces(), options));
    for (std::size_t i = 0; i < pages.size() && i < kMostPreviewPngs; ++i) {
      DrawingOptions page_options = options;
      page_options.captions = {options.captions[i]};
      drawings.push_back(DrawPng(pages[i], SharedFaces(), page_options));
    }
  } catch (const DrawingError&) {
    return kDrawingFault;
  }
  const int dir_fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return kUnavailable;
  std::vector<std::string> temps;
  int err = 0;
  for (std::size_t i = 0; i < drawings.size() && err == 0; ++i) {
    char temp[64];
    std::snprintf(temp, sizeof temp, ".envelope-%zu.%d.tmp", i, static_cast<int>(getpid()));
    err = WriteNewFile(dir_fd, temp, drawings[i], write_call_);
    if (err == 0) temps.push_back(temp);
  }
  for (int number = NextEnvelopeNumber(dir_), tries = 0; err == 0; ++number, ++tries) {
    if (tries == kNamingTries) {
      err = EEXIST;
      break;
    }
    std::size_t named = 0;
    int rename_err = 0;
    for (; named < temps.size(); ++named) {
      rename_err = RenameWithoutReplacing(dir_fd, temps[named], DrawingName(number, named));
      if (rename_err != 0) break;
    }
    if (named == temps.size()) break;
    // Give the ones named back their temporary names, so none stands without the others.
    while (named-- > 0) {
      renameat(dir_fd, DrawingName(number, named).c_str(), dir_fd, temps[named].c_str());
    }
    if (rename_err != EEXIST) err = rename_err;
  }
  if (err != 0) {
    for (const std::string& temp : temps) unlinkat(dir_fd, temp.c_str(), 0);
  } else {
    fsync(dir_fd);
  }
  close(dir_fd);
  if (err != 0) return CodeOfErrno(SystemWork::kPrint, err);
  return std::nullopt;
}

std::unique_ptr<PrinterDevice> OpenPreviewPrinter(std::string_view dir) {
  const std::string path(dir.empty() ? "." : dir);
  struct stat info;
  // An output folder that is missing is made, as a user would expect, but only its last part:
  // a mistyped parent stays an error.
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) mkdir(path.c_str(), 0777);
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) FatalError(kUnavailable);
  // Whether files can be made there is known only by making one.
  const std::string probe = path + "/.envelope-probe." + std::to_string(getpid()) + ".tmp";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) FatalError(kUnavailable);
  close(fd);
  unlink(probe.c_str());
  const PaperSize* envelope = ChosenEnvelope();
  if (!envelope) FatalError(kUnavailable);
  try {
    SharedFaces();
  } catch (const DrawingError&) {
    FatalError(kUnavailable);
  }
  // The column rule of this target's section of tavex.conf, as the mailing draws it.
  return std::make_unique<PreviewPrinter>(
      path, PictureSettingsFor("preview:" + std::string(dir), *envelope));
}

}  // namespace tavex
