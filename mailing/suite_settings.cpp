#include "mailing/suite_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "console/base/whole_files.h"

namespace tavex {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::optional<double> Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "1.5 mm", "-0.04in", "1/16 in", "0"
std::optional<Length> ParseLength(std::string_view s) {
  Length length;
  if (s.ends_with("mm")) {
    s.remove_suffix(2);
  } else if (s.ends_with("in")) {
    s.remove_suffix(2);
    length.unit = Length::Unit::kInch;
  } else if (Trim(s) != "0") {
    return std::nullopt;
  }
  s = Trim(s);
  std::optional<double> value;
  if (const auto slash = s.find('/'); slash != std::string_view::npos) {
    const auto top = Number(Trim(s.substr(0, slash)));
    const auto bottom = Number(Trim(s.substr(slash + 1)));
    if (top && bottom && *bottom > 0) value = *top / *bottom;
  } else {
    value = Number(s);
  }
  if (!value) return std::nullopt;
  length.value = *value;
  if (std::fabs(length.Decipoints()) > kMaxOffsetDecipoints) return std::nullopt;
  return length;
}

// The shortest text that reads back as the same number, so that writing the file keeps it.
std::string FormatNumber(double value) {
  if (value == 0) return "0";
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string FormatLength(const Length& length) {
  return FormatNumber(length.value) + (length.unit == Length::Unit::kInch ? " in" : " mm");
}

class Parser {
 public:
  explicit Parser(const std::string& where) : where_(where) {}

  SuiteSettings Parse(std::string_view text) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++line_;
      TakeLine(Trim(text.substr(start, end - start)));
      start = end + 1;
    }
    return std::move(settings_);
  }

 private:
  enum class Section { kTop, kReturn, kPrinter };

  [[noreturn]] void Fail(const std::string& what) const {
    throw SettingsError(where_ + ":" + std::to_string(line_) + ": " + what);
  }

  void TakeLine(std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    // A control byte in a value would reach the printer as a command (ESC above all).
    for (const char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') Fail("a control character");
    }
    if (line.front() == '[') return TakeSection(line);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) Fail("expected 'name = value' or '[section]'");
    const std::string key(Trim(line.substr(0, equals)));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (key.empty()) Fail("a value without a name");
    // Lines of the return address repeat; every other name is given once in its section.
    if (key != "line" && !seen_.insert(key).second) Fail("'" + key + "' is given twice here");
    switch (section_) {
      case Section::kTop:
        return TakeTop(key, value);
      case Section::kReturn:
        return TakeReturn(key, value);
      case Section::kPrinter:
        return TakePrinter(key, value);
    }
  }

  void TakeSection(std::string_view line) {
    if (line.back() != ']') Fail("a section name ends with ']'");
    const std::string_view name = Trim(line.substr(1, line.size() - 2));
    seen_.clear();
    if (name == "return address") {
      if (had_return_) Fail("[return address] is given twice");
      had_return_ = true;
      section_ = Section::kReturn;
      return;
    }
    if (name.starts_with("printer ") || name.starts_with("printer\t")) {
      const std::string target(Trim(name.substr(8)));
      for (const PrinterSettings& p : settings_.printers) {
        if (p.target == target) Fail("[printer " + target + "] is given twice");
      }
      settings_.printers.push_back({});
      settings_.printers.back().target = target;
      section_ = Section::kPrinter;
      return;
    }
    Fail("unknown section [" + std::string(name) +
         "] (there are [return address] and [printer TARGET])");
  }

  void TakeTop(const std::string& key, std::string_view value) {
    if (key != "printer") Fail("unknown setting '" + key + "' (before any section: printer)");
    if (value.empty()) Fail("printer needs a target");
    settings_.printer = std::string(value);
  }

  void TakeReturn(const std::string& key, std::string_view value) {
    ReturnAddress& r = settings_.return_address;
    if (key == "line") {
      if (r.lines.size() == kMaxReturnLines) Fail("a return address has at most four lines");
      r.lines.emplace_back(value);
    } else if (key == "face") {
      if (value != "proportional" && value != "fixed") Fail("face is proportional or fixed");
      r.proportional = value == "proportional";
    } else if (key == "size") {
      const auto size = Number(value);
      if (!size || *size < kMinReturnSize || *size > kMaxReturnSize) {
        Fail("size is points from 4 to 72");
      }
      r.size = *size;
    } else {
      Fail("unknown setting '" + key + "' in [return address] (line, face, size)");
    }
  }

  void TakePrinter(const std::string& key, std::string_view value) {
    PrinterSettings& p = settings_.printers.back();
    if (key == "across" || key == "down") {
      const auto length = ParseLength(value);
      if (!length)
        Fail(key + " is a length in mm or in, at most 2 in either way: 1.5 mm, -0.04 in");
      (key == "across" ? p.across : p.down) = *length;
    } else if (key == "paper") {
      if (value != "select" && value != "leave") Fail("paper is select or leave");
      p.select_paper = value == "select";
    } else if (key == "page") {
      const auto page = PrinterPageNamed(value);
      if (!page) Fail("page is envelope, letter or a4");
      p.page = *page;
    } else if (key == "feed") {
      const auto feed = EnvelopeFeedNamed(value);
      if (!feed) Fail("feed is centre or edge");
      p.feed = *feed;
    } else if (key == "columns") {
      if (value != "face" && value != "tenth") Fail("columns is face or tenth");
      p.columns = value == "tenth" ? ColumnRule::kTenthInch : ColumnRule::kFaceSpace;
    } else {
      Fail("unknown setting '" + key + "' in [printer] (across, down, paper, page, feed, columns)");
    }
  }

  const std::string& where_;
  int line_ = 0;
  Section section_ = Section::kTop;
  bool had_return_ = false;
  std::set<std::string> seen_;
  SuiteSettings settings_;
};

[[noreturn]] void FailFile(const std::string& what, const std::string& path, int err) {
  throw SettingsError(what + " " + path + ": " + std::strerror(err));
}

}  // namespace

std::optional<PrinterPage> PrinterPageNamed(std::string_view name) {
  if (name == "envelope") return PrinterPage::kEnvelope;
  if (name == "letter") return PrinterPage::kLetter;
  if (name == "a4") return PrinterPage::kA4;
  return std::nullopt;
}

std::optional<EnvelopeFeed> EnvelopeFeedNamed(std::string_view name) {
  // The spelling of HP's manuals too.
  if (name == "centre" || name == "center") return EnvelopeFeed::kCentre;
  if (name == "edge") return EnvelopeFeed::kEdge;
  return std::nullopt;
}

std::string_view NameOf(PrinterPage page) {
  switch (page) {
    case PrinterPage::kEnvelope:
      return "envelope";
    case PrinterPage::kLetter:
      return "letter";
    case PrinterPage::kA4:
      return "a4";
  }
  return "envelope";
}

std::string_view NameOf(EnvelopeFeed feed) {
  return feed == EnvelopeFeed::kEdge ? "edge" : "centre";
}

PrinterSettings SuiteSettings::For(std::string_view target) const {
  for (const PrinterSettings& p : printers) {
    if (p.target == target) return p;
  }
  PrinterSettings defaults;
  defaults.target = std::string(target);
  return defaults;
}

SuiteSettings ParseSuiteSettings(std::string_view text, const std::string& where) {
  return Parser(where).Parse(text);
}

std::string FormatSuiteSettings(const SuiteSettings& s) {
  std::string out = "# TAVEX settings (see tavex-files(5)). env.dat keeps the envelope's own.\n";
  if (s.printer) out += "printer = " + *s.printer + "\n";
  const ReturnAddress& r = s.return_address;
  if (r != ReturnAddress{}) {
    out += "\n[return address]\n";
    for (const std::string& line : r.lines) out += "line = " + line + "\n";
    out += std::string("face = ") + (r.proportional ? "proportional" : "fixed") + "\n";
    out += "size = " + FormatNumber(r.size) + "\n";
  }
  for (const PrinterSettings& p : s.printers) {
    out += "\n[printer " + p.target + "]\n";
    out += "across = " + FormatLength(p.across) + "\n";
    out += "down = " + FormatLength(p.down) + "\n";
    out += std::string("paper = ") + (p.select_paper ? "select" : "leave") + "\n";
    out += "page = " + std::string(NameOf(p.page)) + "\n";
    out += "feed = " + std::string(NameOf(p.feed)) + "\n";
    out +=
        std::string("columns = ") + (p.columns == ColumnRule::kTenthInch ? "tenth" : "face") + "\n";
  }
  return out;
}

std::string SuiteSettingsPath(const char* xdg_config_home, const char* home) {
  // The XDG rule: a relative value is ignored.
  if (xdg_config_home && xdg_config_home[0] == '/') {
    return std::string(xdg_config_home) + "/tavex/tavex.conf";
  }
  if (home && home[0] == '/') return std::string(home) + "/.config/tavex/tavex.conf";
  return "";
}

SuiteSettings ReadSuiteSettings(const std::string& path) {
  // Non-blocking, so that a FIFO put there is refused rather than waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    FailFile("cannot open", path, errno);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    FailFile("cannot read", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw SettingsError(path + ": not a regular file");
  }
  std::string text;
  const int err = ReadAll(fd, text, kMaxSettingsBytes);
  close(fd);
  if (err == EFBIG) {
    throw SettingsError(path + ": larger than " + std::to_string(kMaxSettingsBytes / 1024) +
                        " KiB, which no settings file is");
  }
  if (err != 0) FailFile("cannot read", path, err);
  return ParseSuiteSettings(text, path);
}

void WriteSuiteSettings(const std::string& path, const SuiteSettings& settings) {
  namespace fs = std::filesystem;
  const std::string folder = fs::path(path).parent_path().string();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) FailFile("cannot make the folder", folder, ec.value());
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) FailFile("cannot write in", folder, errno);
  int err = WriteAll(fd, FormatSuiteSettings(settings));
  if (err == 0 && fchmod(fd, 0644) != 0) err = errno;
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temporary.c_str());
    FailFile("cannot write", path, err);
  }
  // The rename is only lasting once the folder is on disk too.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) FailFile("cannot put on disk the folder", folder, errno);
  err = fsync(dir) != 0 ? errno : 0;
  close(dir);
  if (err != 0) FailFile("cannot put on disk the folder", folder, err);
}

}  // namespace tavex
