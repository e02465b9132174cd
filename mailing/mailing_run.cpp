#include "mailing/mailing_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "console/base/fatal.h"
#include "console/base/whole_files.h"
#include "console/printer/printer.h"
#include "console/printer/printer_devices.h"
#include "exchange/cp437_conversion.h"
#include "mailing/calibration.h"
#include "mailing/envelope_mailing.h"
#include "mailing/printer_rules.h"
#include "printing/envelope_job/envelope.h"
#include "printing/envelope_size/envelope_choice.h"
#include "printing/printers.h"

namespace tavex {

namespace {

constexpr std::string_view kPreview = "preview:";

std::string FaultWords(const ProgramEnd& end) {
  return ErrorMessage(end.code);
}

// Where the mailing's bytes go: a printer target as PCL, or a PDF drawn from the same PCL.
class Output {
 public:
  virtual ~Output() = default;
  // Raises FatalError with the printer's code on a fault (as a PrinterDevice does).
  virtual void Send(const Text& job) = 0;
  virtual void Finish(MailResult&) {}
};

class DeviceOutput : public Output {
 public:
  explicit DeviceOutput(std::unique_ptr<PrinterDevice> device) : device_(std::move(device)) {}
  ~DeviceOutput() override {
    if (device_) device_->Close();
  }
  void Send(const Text& job) override {
    device_->Write(reinterpret_cast<const std::uint8_t*>(job.data()), job.size());
  }
  void Finish(MailResult&) override {
    device_->Close();
    device_.reset();
  }

 private:
  std::unique_ptr<PrinterDevice> device_;
};

// A multi-page PDF put at its path only once it is whole.
class PdfOutput : public Output {
 public:
  PdfOutput(const std::string& path, const PclSettings& settings, const std::string& title)
      : path_(path) {
    module_ = LoadedPrinterModule();
    if (!module_ || !module_->pdf_start) {
      throw MailError("this build cannot draw a PDF" +
                      (PrinterModuleProblem().empty() ? "" : ": " + PrinterModuleProblem()));
    }
    temporary_ = path + ".XXXXXX";
    fd_ = mkstemp(temporary_.data());
    if (fd_ < 0) throw MailError("cannot write " + path + ": " + std::strerror(errno));
    std::string error;
    pdf_ = module_->pdf_start(fd_, settings, title.c_str(), true, &error);
    if (!pdf_) {
      Abandon();
      throw MailError("cannot draw the mailing: " + error);
    }
  }
  ~PdfOutput() override {
    if (pdf_) {
      int pages = 0;
      std::string ignored;
      module_->pdf_finish(pdf_, &pages, &ignored);
    }
    Abandon();
  }
  void Send(const Text& job) override {
    std::string error;
    if (!module_->pdf_feed(pdf_, job, &error)) {
      error_ = error;
      FatalError(ErrorCode::kDeviceFault);
    }
  }
  void Finish(MailResult& result) override {
    std::string error;
    int pages = 0;
    const bool drawn = module_->pdf_finish(pdf_, &pages, &error);
    pdf_ = nullptr;
    if (drawn && fchmod(fd_, 0644) != 0) error = std::strerror(errno);
    if (drawn && error.empty() && fsync(fd_) != 0) error = std::strerror(errno);
    if (drawn && error.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      error = std::strerror(errno);
    }
    if (!drawn || !error.empty()) {
      Abandon();
      throw MailError("cannot write " + path_ + ": " + error);
    }
    close(fd_);
    fd_ = -1;
    result.pages = pages;
    result.output = path_;
  }
  const std::string& error() const { return error_; }

 private:
  void Abandon() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(temporary_.c_str());
      fd_ = -1;
    }
  }
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  const PrinterModule* module_ = nullptr;
  PdfMailing* pdf_ = nullptr;
  std::string error_;
};

// One CUPS job for the whole mailing: the document is made in an unnamed temporary file (PCL
// as it is, or drawn as a PDF when the queue's printer does not take PCL), then sent whole.
class CupsOutput : public Output {
 public:
  CupsOutput(const std::string& target, const PclSettings& settings, const std::string& title,
             bool landscape)
      : setting_(target.substr(5)), title_(title), landscape_(landscape) {
    module_ = LoadedPrinterModule();
    if (!module_ || !module_->cups_mailing_format) {
      throw MailError("this build has no cups: printer target");
    }
    if (const int code = module_->cups_mailing_format(setting_, &pdf_wanted_)) {
      throw MailError(std::string(ErrorMessage(code)) + " - printer " + target);
    }
    media_ = std::string(settings.paper->ipp_name);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavex-mailing-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0)
      throw MailError("cannot make a temporary file: " + std::string(std::strerror(errno)));
    unlink(pattern.c_str());
    if (pdf_wanted_) {
      if (!module_->pdf_start)
        throw MailError("the queue needs a PDF, which this build cannot draw");
      std::string error;
      // For the printer: no edge drawn on the paper.
      pdf_ = module_->pdf_start(fd_, settings, title.c_str(), false, &error);
      if (!pdf_) throw MailError("cannot draw the mailing: " + error);
    }
  }
  ~CupsOutput() override {
    if (pdf_) {
      int pages = 0;
      std::string ignored;
      module_->pdf_finish(pdf_, &pages, &ignored);
    }
    if (fd_ >= 0) close(fd_);
  }
  void Send(const Text& job) override {
    std::string error;
    if (pdf_ ? !module_->pdf_feed(pdf_, job, &error) : WriteAll(fd_, job) != 0) {
      FatalError(ErrorCode::kDeviceFault);
    }
  }
  void Finish(MailResult& result) override {
    if (pdf_) {
      std::string error;
      int pages = 0;
      const bool drawn = module_->pdf_finish(pdf_, &pages, &error);
      pdf_ = nullptr;
      if (!drawn) FatalError(ErrorCode::kDeviceFault);
      result.pages = pages;
    }
    if (lseek(fd_, 0, SEEK_SET) != 0) FatalError(ErrorCode::kDeviceFault);
    if (const int code =
            module_->cups_submit_mailing(setting_, title_, fd_, pdf_wanted_, media_, landscape_)) {
      FatalError(static_cast<ErrorCode>(code));
    }
  }

 private:
  std::string setting_;
  std::string title_;
  std::string media_;
  bool landscape_;
  bool pdf_wanted_ = false;
  int fd_ = -1;
  const PrinterModule* module_ = nullptr;
  PdfMailing* pdf_ = nullptr;
};

// The first mailing-NNNN.pdf the folder does not have.
std::string NextPreviewFile(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw MailError("no folder " + folder + " for the preview");
  int highest = 0;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 16 && name.starts_with("mailing-") && name.ends_with(".pdf")) {
      highest = std::max(highest, std::atoi(name.substr(8, 4).c_str()));
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "/mailing-%04d.pdf", highest + 1);
  return folder + name;
}

EnvelopeSettings ReadEnvSettings(const std::string& path) {
  EnvelopeSettings settings;
  if (const auto end = CatchFatalError([&] { settings = ReadEnvelopeSettings(path); })) {
    throw MailError("cannot read " + path + ": " + FaultWords(*end));
  }
  return settings;
}

std::unique_ptr<PrinterDevice> OpenTarget(const std::string& target) {
  std::unique_ptr<PrinterDevice> device;
  if (const auto end = CatchFatalError([&] { device = OpenPrinterTarget(target); })) {
    throw MailError(FaultWords(*end) + " - printer " + target);
  }
  return device;
}

}  // namespace

EnvelopeAdditions AdditionsFor(const SuiteSettings& settings, const std::string& target) {
  const PrinterSettings printer = settings.For(target);
  EnvelopeAdditions a;
  a.shift = {printer.across.Decipoints(), printer.down.Decipoints()};
  if (printer.select_paper) {
    const PaperSize* envelope = ChosenEnvelope();
    a.page_size_code = envelope ? PageSizeCode(*envelope) : 0;
  }
  const ReturnAddress& r = settings.return_address;
  if (!r.lines.empty()) {
    const Cp437Converter converter;
    for (const std::string& line : r.lines) {
      const Cp437Text t = converter.Convert(line);
      if (!t.missing.empty()) {
        throw MailError("the return address holds " + t.missing +
                        ", which code page 437 cannot hold");
      }
      a.return_lines.push_back(t.bytes);
    }
    a.return_proportional = r.proportional;
    a.return_size = r.size;
  }
  return a;
}

MailResult RunMailing(const MailRequest& request) {
  MailResult result;
  try {
    result.selected = CountSelected(request.selection, request.names_path);
  } catch (const SelectionError& e) {
    throw MailError(e.what());
  }
  if (result.selected == 0) return result;
  if (request.start_at < 1 || request.start_at > result.selected) {
    throw MailError("--start-at-record " + std::to_string(request.start_at) +
                    " is past the selection's " + std::to_string(result.selected) + " records");
  }
  const PrinterSettings printer = request.settings.For(request.target);
  const bool labels = request.kind == MailKind::kLabels;
  if (labels && !request.sheet) throw MailError("labels need a sheet (--sheet NAME)");

  EnvelopeSettings env;
  EnvelopeAdditions additions;
  if (!labels) {
    env = ReadEnvSettings(request.env_path);
    additions = AdditionsFor(request.settings, request.target);
  }

  // The drawing's settings: the page the printer lays out, and the column rule; a picture (the
  // PDF) draws the envelope where it lies on the printer's page, a drawing that is printed
  // (CUPS) has the envelope as its page.
  PaperSize own_size{};
  PclSettings picture;
  PclSettings printed;
  if (labels) {
    picture = SheetSettings(*request.sheet, own_size);
    picture.column_width = ColumnWidthOf(printer.columns);
    printed = picture;
  } else {
    const PaperSize* envelope = ChosenEnvelope();
    if (!envelope) throw MailError("TAVEX_ENVELOPE names no envelope size");
    picture = PictureSettingsFor(request.settings, request.target, *envelope);
    printed = PrintedDrawingSettingsFor(request.settings, request.target, *envelope);
  }

  std::string pdf_path = request.pdf_path;
  if (pdf_path.empty() && request.target.starts_with(kPreview)) {
    pdf_path = NextPreviewFile(request.target.substr(kPreview.size()));
  }
  std::unique_ptr<Output> output;
  if (!pdf_path.empty()) {
    output = std::make_unique<PdfOutput>(pdf_path, picture, request.title);
  } else if (request.target.starts_with("cups:")) {
    output = std::make_unique<CupsOutput>(request.target, printed, request.title, !labels);
  } else {
    output = std::make_unique<DeviceOutput>(OpenTarget(request.target));
  }

  // Labels are fitted with the widths the drawing uses, when this build has them.
  const EstimatedMetrics estimated;
  const GlyphMetrics* metrics = &estimated;
  if (labels) {
    if (const PrinterModule* module = LoadedPrinterModule(); module && module->metrics) {
      if (const GlyphMetrics* faces = module->metrics()) metrics = faces;
    }
  }
  std::optional<LabelJobs> sheets;
  LabelText label_text;
  if (labels) {
    label_text.proportional =
        TextEquals(UpperCase(env.font_style), "PROPORTIONAL") || env.font_style.empty();
    const Text prefix = RegistrationCommands(
        {printer.across.Decipoints(), printer.down.Decipoints()}, PclOrientation::kPortrait,
        printer.select_paper ? PageSizeCode(*printed.paper) : 0);
    sheets.emplace(*request.sheet, label_text, *metrics, request.first_label, prefix);
  }

  const std::int64_t total = result.selected - request.start_at + 1;
  // Records on the sheet being filled, not yet sent: a fault sends the mailing back to the
  // sheet's first one.
  std::vector<SelectedRecord> on_sheet;
  std::optional<ProgramEnd> fault;
  const auto fail = [&](const ProgramEnd& end, const SelectedRecord& next) {
    fault = end;
    result.fault = true;
    result.fault_words = FaultWords(end);
    if (auto* pdf = dynamic_cast<PdfOutput*>(output.get()); pdf && !pdf->error().empty()) {
      result.fault_words = pdf->error();
    }
    result.next_ordinal = next.ordinal;
    result.next_line = next.line;
    result.next_name = next.record.name;
  };
  std::optional<SelectedRecord> first;
  // The file may have changed since it was counted.
  try {
    ForEachSelected(request.selection, request.names_path, [&](const SelectedRecord& r) {
      if (r.ordinal < request.start_at) return true;
      if (!first) first = r;
      if (!labels) {
        const Text job = MailingEnvelopeJob(r.record, env, additions);
        if (const auto end = CatchFatalError([&] { output->Send(job); })) {
          fail(*end, r);
          return false;
        }
        ++result.printed;
      } else {
        on_sheet.push_back(r);
        if (const auto job = sheets->Add(r)) {
          if (const auto end = CatchFatalError([&] { output->Send(*job); })) {
            fail(*end, on_sheet.front());
            return false;
          }
          result.printed += static_cast<std::int64_t>(on_sheet.size());
          ++result.sheets;
          on_sheet.clear();
        }
      }
      if (request.progress) request.progress(result.printed, total);
      return true;
    });
  } catch (const SelectionError& e) {
    throw MailError(e.what());
  }
  if (!fault && labels) {
    if (const auto job = sheets->Finish()) {
      if (const auto end = CatchFatalError([&] { output->Send(*job); })) {
        fail(*end, on_sheet.front());
      } else {
        result.printed += static_cast<std::int64_t>(on_sheet.size());
        ++result.sheets;
      }
    }
  }
  if (labels) result.cuts = sheets->cuts();
  if (!fault) {
    // A job sent whole at the end (CUPS) fails whole: nothing went.
    if (const auto end = CatchFatalError([&] { output->Finish(result); })) {
      fail(*end, *first);
      result.printed = 0;
      result.sheets = 0;
    } else if (request.progress) {
      request.progress(result.printed, total);
    }
  }
  return result;
}

MailResult RunCalibration(const MailRequest& request) {
  const PrinterSettings printer = request.settings.For(request.target);
  PaperSize own_size{};
  PclSettings picture;  // as in RunMailing
  PclSettings printed;
  if (request.sheet) {
    picture = printed = SheetSettings(*request.sheet, own_size);
  } else {
    const PaperSize* envelope = ChosenEnvelope();
    if (!envelope) throw MailError("TAVEX_ENVELOPE names no envelope size");
    picture = PictureSettingsFor(request.settings, request.target, *envelope);
    printed = PrintedDrawingSettingsFor(request.settings, request.target, *envelope);
  }
  const Text prefix =
      RegistrationCommands({printer.across.Decipoints(), printer.down.Decipoints()},
                           request.sheet ? PclOrientation::kPortrait : PclOrientation::kLandscape,
                           printer.select_paper ? PageSizeCode(*printed.paper) : 0);
  const Text job = request.sheet ? SheetCalibrationJob(*request.sheet, prefix)
                                 : EnvelopeCalibrationJob(*printed.paper, prefix);
  std::string pdf_path = request.pdf_path;
  if (pdf_path.empty() && request.target.starts_with(kPreview)) {
    pdf_path = NextPreviewFile(request.target.substr(kPreview.size()));
  }
  std::unique_ptr<Output> output;
  if (!pdf_path.empty()) {
    output = std::make_unique<PdfOutput>(pdf_path, picture, "TAVEX calibration");
  } else if (request.target.starts_with("cups:")) {
    output =
        std::make_unique<CupsOutput>(request.target, printed, "TAVEX calibration", !request.sheet);
  } else {
    output = std::make_unique<DeviceOutput>(OpenTarget(request.target));
  }
  MailResult result;
  if (const auto end = CatchFatalError([&] {
        output->Send(job);
        output->Finish(result);
      })) {
    throw MailError(FaultWords(*end) + " - printer " + request.target);
  }
  return result;
}

FirstPage FirstPageOf(const MailRequest& request, const GlyphMetrics& metrics) {
  FirstPage first;
  const PrinterSettings printer = request.settings.For(request.target);
  const bool labels = request.kind == MailKind::kLabels;
  EnvelopeSettings env = ReadEnvSettings(request.env_path);
  if (labels) {
    first.settings = SheetSettings(*request.sheet, first.own_size);
    first.settings.column_width = ColumnWidthOf(printer.columns);
  } else {
    const PaperSize* envelope = ChosenEnvelope();
    first.settings = PictureSettingsFor(request.settings, request.target,
                                        envelope ? *envelope : DefaultEnvelope());
  }
  std::optional<LabelJobs> sheet;
  if (labels) {
    LabelText text;
    text.proportional =
        TextEquals(UpperCase(env.font_style), "PROPORTIONAL") || env.font_style.empty();
    sheet.emplace(*request.sheet, text, metrics, request.first_label, Text());
  }
  const EnvelopeAdditions additions =
      labels ? EnvelopeAdditions{} : AdditionsFor(request.settings, request.target);
  try {
    ForEachSelected(request.selection, request.names_path, [&](const SelectedRecord& r) {
      if (r.ordinal < request.start_at) return true;
      if (!labels) {
        first.job = MailingEnvelopeJob(r.record, env, additions);
        return false;
      }
      if (auto job = sheet->Add(r)) {
        first.job = std::move(*job);
        return false;
      }
      return true;
    });
  } catch (const SelectionError& e) {
    throw MailError(e.what());
  }
  if (labels && first.job.empty()) {
    if (auto job = sheet->Finish()) first.job = std::move(*job);
  }
  return first;
}

}  // namespace tavex
