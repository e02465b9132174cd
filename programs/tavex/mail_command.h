// tavex mail and tavex sheets: a mailing of envelopes or labels for a script or a shell, and
// the label sheets known.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "mailing/mailing_run.h"

namespace tavex {

// The statuses a script can tell apart (kUsageStatus, 2, is a command line not understood).
inline constexpr int kMailFailed = 1;        // nothing printed: a bad file, an unknown sheet
inline constexpr int kMailPrinterFault = 3;  // the printer failed part way; see the report
inline constexpr int kMailNothing = 4;       // nothing selected, nothing printed

struct MailOptions {
  MailKind kind = MailKind::kEnvelopes;
  Selection selection;
  bool selection_given = false;
  std::string sheet;
  int first_label = 1;
  std::string to;  // empty: the run's printer
  std::string pdf;
  bool dry_run = false;
  std::int64_t start_at = 1;
  bool calibrate = false;
};

// The arguments after "mail". CommandError with kUsageStatus for a bad one.
MailOptions ParseMailOptions(const std::vector<std::string>& args);

// What the run knows already: the address folder, the printer chosen, the settings.
struct MailContext {
  std::string folder;
  std::string target;
  SuiteSettings settings;
  std::string templates = kGlabelsTemplates;
  bool progress = false;  // stderr is a terminal
};

int RunMail(const MailOptions& options, const MailContext& context, std::ostream& out,
            std::ostream& err);

// tavex sheets [PATTERN]
int ListSheets(const std::vector<std::string>& args, const std::string& templates,
               std::ostream& out, std::ostream& err);

std::string MailHelpText();

}  // namespace tavex
