// tavex.conf, the suite's own settings beside env.dat: the return address, the printer to use
// by default and, per printer, its offsets, whether the job selects the envelope's paper and
// which column width the proportional face's margin counts. A plain line format:
//
//   # a comment
//   printer = cups:Office
//   [return address]
//   line = J. Smith
//   face = proportional        (or fixed)
//   size = 10                  (points)
//   [printer cups:Office]
//   across = 1.5 mm            (mm or in; 0.06 in, 1/16 in)
//   down = -0.5 mm
//   paper = select             (or leave)
//   page = letter              (or envelope, a4: the printer's page when the job selects none)
//   feed = edge                (or centre: where the envelope lies across that page)
//   columns = tenth            (or face)
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavex {

// A bad file: the message names the file and the line ("PATH:7: unknown setting 'foo'").
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A length as written, so that writing the file back keeps the user's unit.
struct Length {
  enum class Unit { kMillimetre, kInch };
  double value = 0;
  Unit unit = Unit::kMillimetre;
  double Decipoints() const { return unit == Unit::kInch ? value * 720 : value * 720 / 25.4; }
  bool operator==(const Length&) const = default;
};

// What ESC & a # L counts a column as for the proportional face.
enum class ColumnRule {
  kFaceSpace,  // the face's own blank, as the suite has always drawn it
  kTenthInch,  // 1/10 in, the HMI the orientation command puts back
};

// The page a printer lays out for a job that selects none: the size its panel is set to.
enum class PrinterPage {
  kEnvelope,  // set to the envelope fed, as for printing envelopes
  kLetter,    // the factory default
  kA4,        // the factory default of 220 V models
};

// Where the envelope lies across a larger page.
enum class EnvelopeFeed {
  kCentre,  // between guides that close on the middle
  kEdge,    // against the guide at the page's left edge
};

// The words of the file for them, which tavex-envelope's options take too; nullopt for others.
std::optional<PrinterPage> PrinterPageNamed(std::string_view name);
std::optional<EnvelopeFeed> EnvelopeFeedNamed(std::string_view name);
std::string_view NameOf(PrinterPage page);
std::string_view NameOf(EnvelopeFeed feed);

struct PrinterSettings {
  std::string target;  // as TAVEX_LPT1 writes it
  Length across;       // to the right when positive
  Length down;
  bool select_paper = false;  // the job asks for the envelope's paper size
  PrinterPage page = PrinterPage::kEnvelope;
  EnvelopeFeed feed = EnvelopeFeed::kCentre;
  ColumnRule columns = ColumnRule::kFaceSpace;
  bool operator==(const PrinterSettings&) const = default;
};

struct ReturnAddress {
  std::vector<std::string> lines;  // up to kMaxReturnLines, UTF-8
  bool proportional = true;
  double size = 10;  // points
  bool operator==(const ReturnAddress&) const = default;
};

inline constexpr std::size_t kMaxReturnLines = 4;
inline constexpr double kMinReturnSize = 4;
inline constexpr double kMaxReturnSize = 72;
// Offsets beyond this are a typing slip, not a printer's drift.
inline constexpr double kMaxOffsetDecipoints = 2 * 720;
// A settings file is a page of text; anything larger is not one.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

struct SuiteSettings {
  std::optional<std::string> printer;
  ReturnAddress return_address;
  std::vector<PrinterSettings> printers;

  // The settings of that target, or the defaults (no offsets, no paper, the envelope as the
  // page, the face's space).
  PrinterSettings For(std::string_view target) const;
  bool operator==(const SuiteSettings&) const = default;
};

// `where` names the file in messages.
SuiteSettings ParseSuiteSettings(std::string_view text, const std::string& where = "tavex.conf");
// The file's text; ParseSuiteSettings reads it back to the same settings.
std::string FormatSuiteSettings(const SuiteSettings& settings);

// $XDG_CONFIG_HOME/tavex/tavex.conf (an absolute XDG_CONFIG_HOME only), else
// $HOME/.config/tavex/tavex.conf; "" when neither is known.
std::string SuiteSettingsPath(const char* xdg_config_home, const char* home);

// The settings at path; the defaults when there is no file. SettingsError for a file that is
// not a regular file, is too large, cannot be read, or has a bad line.
SuiteSettings ReadSuiteSettings(const std::string& path);

// Replaces the file whole: a temporary file in the same folder, put on disk, renamed over it,
// and the folder put on disk; the folder is made when missing. SettingsError on a fault, with
// the old file left as it was.
void WriteSuiteSettings(const std::string& path, const SuiteSettings& settings);

}  // namespace tavex
