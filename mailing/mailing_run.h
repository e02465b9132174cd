// A mailing from the selection to the printer: envelopes or label sheets, as PCL to a printer
// target, as one multi-page PDF (a file, preview:), or as one CUPS job. A fault of the printer
// part way says how far it got, so that the mailing can be started again where it stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mailing/label_job.h"
#include "mailing/label_sheets.h"
#include "mailing/selection.h"
#include "mailing/suite_settings.h"

namespace tavex {

// A mailing that cannot start: one line for the user. Nothing has been printed.
class MailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MailKind { kEnvelopes, kLabels };

struct MailRequest {
  MailKind kind = MailKind::kEnvelopes;
  Selection selection;
  std::string names_path = "names.dat";
  std::string env_path = "env.dat";   // envelopes only
  std::string target;                 // as TAVEX_LPT1 writes it
  std::string pdf_path;               // not empty: drawn into this file, nothing printed
  const LabelSheet* sheet = nullptr;  // labels only
  int first_label = 1;                // on the first sheet
  std::int64_t start_at = 1;          // the first record of the selection to print
  SuiteSettings settings;
  std::string title = "TAVEX mailing";  // the CUPS job's name and the PDF's title
  // After each record: how many are done of how many.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
};

struct MailResult {
  std::int64_t selected = 0;
  std::int64_t printed = 0;  // records sent, from start_at on
  int sheets = 0;            // label sheets sent
  int pages = 0;             // of the PDF, when one was drawn
  std::string output;        // the PDF written, when one was
  // A printer fault part way: its words, and the record that was next.
  bool fault = false;
  std::string fault_words;
  std::int64_t next_ordinal = 0;
  std::int64_t next_line = 0;
  Text next_name;
  std::vector<CutLine> cuts;  // label lines cut to fit
};

// Counts the selection first; nothing selected prints nothing (result.selected is 0).
// MailError for what stops it before anything is printed.
MailResult RunMailing(const MailRequest& request);

// The PCL of the mailing's first envelope or first sheet, and the settings to read it with,
// to show it before anything prints; an empty job when nothing is selected.
struct FirstPage {
  Text job;
  PclSettings settings;
  PaperSize own_size{};  // the paper of a sheet of a size of its own
};
FirstPage FirstPageOf(const MailRequest& request, const GlyphMetrics& metrics);

// The calibration page of the request's envelope or sheet, through the same path.
MailResult RunCalibration(const MailRequest& request);

// The envelope job's additions the settings make for that printer (offsets, paper, return
// address). MailError for a return address that code page 437 cannot hold.
struct EnvelopeAdditions;
EnvelopeAdditions AdditionsFor(const SuiteSettings& settings, const std::string& target);

}  // namespace tavex
