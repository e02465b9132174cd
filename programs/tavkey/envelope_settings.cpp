#include "programs/tavkey/envelope_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/base/whole_files.h"
#include "console/core/console.h"
#include "console/files/data_files.h"
#include "console/files/file_names.h"
#include "console/files/reading_rule.h"
#include "console/line/line_reader.h"
#include "console/printer/printer.h"
#include "pcl/assumptions.h"
#include "programs/tavkey/envelope_view.h"
#include "programs/tavkey/screen_rows.h"
#include "store/names_store.h"
#include "store/record_writer.h"

namespace tavex {

namespace {

constexpr int kColumn = 6;
constexpr int kPagesRow = 6;
constexpr int kSketchTop = 7;
constexpr int kSketchRows = 12;  // the most; the scale chooses
constexpr int kSketchLeft = 9;
constexpr int kSketchCols = 72;
constexpr int kScaleRow = kSketchTop + kSketchRows;
constexpr int kPromptRow = 21;
constexpr int kNoticeRow = 22;
constexpr int kStatusRow = 23;
constexpr int kMostTopLines = 60;
constexpr float kWidestMargin = 200;

// What env.dat says when there is none: the sample's settings.
const EnvelopeSettings kDefaults{"PROPORTIONAL", 6, 40};

bool IsProportional(const EnvelopeSettings& s) {
  return TextEquals(UpperCase(s.font_style), "PROPORTIONAL");
}

Text NumberText(float value) {
  Text text = PrintedNumber(value);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

void ClearRow(int row) {
  SetColors(15, 0);
  WriteAt(row, 1, Text(79, ' '));
}

void ShowNotice(const Text& text) {
  Beep();
  ClearRow(kNoticeRow);
  SetCursor(kNoticeRow, kColumn);
  SetColors(15, 4);
  WriteLine(("   " + text + "   ").substr(0, 74));
  SetColors(15, 0);
}

void ShowStatus(const Text& text) {
  ClearRow(kStatusRow);
  WriteAt(kStatusRow, kColumn, text.substr(0, 74));
}

// Three short items: no env.dat is larger.
constexpr std::size_t kLargestSettings = 1 << 20;

// What a file that is there but cannot be read as settings stands for.
ErrorCode SettingsFault(int err, const struct stat& st) {
  if (err == kNotRegularFile) {
    return S_ISDIR(st.st_mode) ? ErrorCode::kPathFileAccessError : ErrorCode::kBadFileMode;
  }
  if (err == EFBIG) return ErrorCode::kBadFileMode;
  return CodeOfErrno(SystemWork::kOpen, err);
}

struct SettingsFile {
  bool exists = false;
  std::optional<ErrorCode> fault;  // there, and not to be read as it is
  Text bytes;
};

SettingsFile ReadRaw(const std::string& dir) {
  SettingsFile file;
  struct stat st {};
  const int err =
      ReadRegularFile(dir + "/" + ResolveName(dir, "env.dat"), file.bytes, kLargestSettings, &st);
  if (err == ENOENT) return file;
  file.exists = true;
  if (err != 0) {
    file.fault = SettingsFault(err, st);
    file.bytes.clear();
  }
  return file;
}

// The record the drawing shows: the first of names.dat, or a sample.
NameRecord SampleRecord(const std::string& dir) {
  std::optional<NameRecord> first;
  // Read no further than that record: the file may be of any size.
  CatchFatalError([&] {
    NamesStore(dir).ReadLines([&](const StreamLine& line) {
      if (!line.IsRecord()) return true;
      first = line.Record();
      return false;
    });
  });
  if (first) return *first;
  return NameRecord{"A. SAMPLE NAME", "1 MAIN STREET", "", "SPRINGFIELD, IL 62704", ""};
}

}  // namespace

bool OfferSettingsConversion(const std::string& dir) {
  const SettingsFile file = ReadRaw(dir);
  if (!file.exists || file.fault || !HoldsLineFeedNotAfterCr(file.bytes)) return false;
  SetColors(15, 0);
  ClearScreen();
  WriteAt(5, 5, "env.dat has line ends of another editor: LF without CR.");
  WriteAt(6, 5, "TAVFIND reads it as one item, and every envelope would end in");
  WriteAt(7, 5, "\"Input past end of file\". Converting it keeps the old file as env.bak.");
  WriteAt(9, 5, "Convert env.dat to CR LF line ends (Y/N)? ");
  if (ReadChoice("YN") != 'Y') return false;
  if (const auto fault = CatchFatalError([&] { WriteSettingsFile(dir, WithCrLf(file.bytes)); })) {
    ShowNotice(Text("Cannot convert env.dat: ") + ErrorMessage(fault->code));
  } else {
    WriteAt(11, 5, "env.dat now has CR LF line ends");
  }
  WriteAt(13, 5, "press any key to continue...");
  ReadKey();
  return true;
}

namespace {

class SettingsScreen {
 public:
  explicit SettingsScreen(std::string dir) : dir_(std::move(dir)), sample_(SampleRecord(dir_)) {}

  void Run() {
    Load();
    for (;;) {
      Draw();
      SetCursor(kPromptRow, kColumn);
      SetColors(15, 0);
      WriteLine("Enter <F>, <L> or <M> to change, <W> to write env.dat, or <Q> to leave");
      const char key = ReadChoice("FLMWQ");
      notice_.clear();
      switch (key) {
        case 'F':
          ToggleFace();
          break;
        case 'L':
          EditTopLines();
          break;
        case 'M':
          EditLeftMargin();
          break;
        case 'W':
          Write();
          break;
        case 'Q':
          if (!changed_ || !AskWrite()) return;
          if (Write()) return;
          break;
      }
    }
  }

 private:
  void Load() {
    SettingsFile file = ReadRaw(dir_);
    status_ = "";
    if (!file.exists) {
      settings_ = kDefaults;
      status_ = "env.dat does not exist here; <W> writes it with these settings.";
      return;
    }
    if (OfferSettingsConversion(dir_)) file = ReadRaw(dir_);
    const auto fault = CatchFatalError([&] {
      if (file.fault) FatalError(*file.fault);
      settings_ = ReadSettingsFile(dir_ + "/env.dat");
    });
    if (fault) {
      CloseFile(kSettingsFile);  // a read that failed leaves it open
      settings_ = kDefaults;
      status_ =
          Text("env.dat cannot be read (") + ErrorMessage(fault->code) + "); <W> writes it anew.";
    }
  }

  void Draw() {
    SetColors(15, 0);
    ClearScreen();
    WriteAt(1, 2, "Envelope settings in env.dat");
    const bool proportional = IsProportional(settings_);
    WriteAt(3, kColumn,
            "F. Face:                            " +
                Text(proportional
                         ? "CG Times, proportional (PROPORTIONAL)"
                         : "Courier, fixed pitch (" + settings_.font_style.substr(0, 20) + ")"));
    WriteAt(4, kColumn, "L. Empty lines above the address:   " + NumberText(settings_.top_lines));
    WriteAt(5, kColumn, "M. Left margin column:              " + NumberText(settings_.left_margin));
    const auto pages = EnvelopePages(sample_, settings_);
    const PclPage page = EnvelopePage(sample_, settings_);
    const SketchScale scale = ChooseSketchScale(page, kSketchRows, kSketchCols);
    const auto sketch = SketchEnvelope(page, scale);
    for (int r = 0; r < scale.rows; ++r) {
      SetCursor(kSketchTop + r, kSketchLeft);
      WriteText(sketch[static_cast<std::size_t>(r)]);
    }
    if (const Text more = PagesText(pages.size()); !more.empty()) {
      WriteAt(kPagesRow, kSketchLeft, more.substr(0, 71));
    }
    WriteAt(kScaleRow, kSketchLeft,
            ("The first name of names.dat; scale: " + ScaleText(scale) + ".").substr(0, 71));
    WriteAt(kScaleRow + 1, kSketchLeft,
            Text(ShortAssumptionsText(PictureSettings(), page)).substr(0, 71));
    if (!status_.empty()) ShowStatus(status_);
    if (!notice_.empty()) ShowNotice(notice_);
  }

  void ToggleFace() {
    if (IsProportional(settings_)) {
      settings_.font_style = fixed_text_;
    } else {
      fixed_text_ = settings_.font_style.empty() ? Text("FIXED") : settings_.font_style;
      settings_.font_style = "PROPORTIONAL";
    }
    Changed();
  }

  // The number typed, or nothing after a notice; Esc keeps the old value.
  std::optional<float> AskNumber(const Text& prompt, float old, bool whole, float most,
                                 const Text& rule) {
    ClearRow(kPromptRow);
    SetCursor(kPromptRow, kColumn);
    SetColors(15, 0);
    const EditedLine line = EditLine(prompt, NumberText(old), true);
    ClearRow(kPromptRow);
    if (line.left) return std::nullopt;
    Text text = line.text;
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    bool digits = !text.empty(), point = false;
    for (const char c : text) {
      if (c == '.' && !point && !whole) {
        point = true;
      } else if (c < '0' || c > '9') {
        digits = false;
      }
    }
    const float value = digits ? std::strtof(text.c_str(), nullptr) : -1;
    if (!digits || text == "." || value > most) {
      notice_ = rule;
      return std::nullopt;
    }
    return value;
  }

  void EditTopLines() {
    if (const auto v = AskNumber("Empty lines above the address (0 to 60): ", settings_.top_lines,
                                 true, kMostTopLines, "Empty lines: a whole number from 0 to 60")) {
      settings_.top_lines = *v;
      Changed();
    }
  }

  void EditLeftMargin() {
    if (const auto v = AskNumber("Left margin column (0 to 200): ", settings_.left_margin, false,
                                 kWidestMargin, "Left margin: a number from 0 to 200")) {
      settings_.left_margin = *v;
      Changed();
    }
  }

  void Changed() {
    changed_ = true;
    status_ = "Changed; <W> writes env.dat.";
  }

  bool AskWrite() {
    ClearRow(kPromptRow);
    WriteAt(kPromptRow, kColumn, "Write the changes to env.dat (Y/N)? ");
    return ReadChoice("YN") == 'Y';
  }

  bool Write() {
    const Text notice = StorageNotice("The face", settings_.font_style);
    if (!notice.empty()) {
      notice_ = notice;
      return false;
    }
    const SettingsFile had = ReadRaw(dir_);
    const bool had_file = had.exists && !had.fault;
    if (const auto fault =
            CatchFatalError([&] { WriteSettingsFile(dir_, SettingsFileBytes(settings_)); })) {
      notice_ = Text("Cannot write env.dat: ") + ErrorMessage(fault->code);
      return false;
    }
    changed_ = false;
    status_ = had_file ? "env.dat written; the previous one is env.bak." : "env.dat written.";
    return true;
  }

  std::string dir_;
  NameRecord sample_;
  EnvelopeSettings settings_;
  Text fixed_text_ = "FIXED";
  Text status_;
  Text notice_;  // shown with the next drawing, until the next key
  bool changed_ = false;
};

}  // namespace

Text SettingsFileBytes(const EnvelopeSettings& settings) {
  return EncodeField(settings.font_style) + "\r\n" + NumberText(settings.top_lines) + "\r\n" +
         NumberText(settings.left_margin) + "\r\n";
}

void WriteSettingsFile(const std::string& dir, const Text& bytes) {
  const std::string path = dir + "/" + ResolveName(dir, "env.dat");
  const std::string fresh = dir + "/env.new";
  if (const int err = WriteNewFile(fresh, bytes)) FatalError(CodeOfErrno(SystemWork::kWrite, err));
  // A fault past this point must not leave env.new behind.
  struct Removing {
    const std::string& path;
    bool armed = true;
    ~Removing() {
      if (armed) unlink(path.c_str());
    }
  } removing{fresh};
  // The previous settings stay as env.bak, as names.dat's stay as names.bak.
  const SettingsFile old = ReadRaw(dir);
  if (old.exists && !old.fault) {
    if (const int err = KeepAsBackup(path, dir + "/env.bak")) {
      FatalError(CodeOfErrno(SystemWork::kWrite, err));
    }
  }
  if (rename(fresh.c_str(), path.c_str()) != 0) FatalError(CodeOfErrno(SystemWork::kWrite, errno));
  removing.armed = false;
  SyncDirectory(dir);
}

EnvelopeSettings ReadSettingsFile(const Text& path) {
  const std::string found = ResolveFileName(path);
  int fd = -1;
  struct stat st {};
  const int err = OpenRegularFile(found, &fd, &st);
  if (err == kNotRegularFile) FatalError(SettingsFault(err, st));
  if (fd >= 0) close(fd);
  return ReadEnvelopeSettings(path);
}

void ShowEnvelopeSettings(const std::string& dir) {
  SettingsScreen(dir).Run();
}

}  // namespace tavex
