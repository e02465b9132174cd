#include "programs/tavex/mail_command.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "console/base/shown_text.h"
#include "exchange/cp437_conversion.h"
#include "programs/tavex/options.h"

namespace tavex {

namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw CommandError("tavex mail: " + what + " (see tavex mail --help)", kUsageStatus);
}

std::int64_t Count(const std::string& name, const std::string& value, std::int64_t most) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 1 ||
      n > most) {
    Refuse(name + " takes a whole number from 1");
  }
  return n;
}

void SetSelection(MailOptions& o, Selection::Kind kind, const std::string& name) {
  if (o.selection_given && !(kind == Selection::Kind::kField && o.selection.kind == kind)) {
    Refuse(name + " cannot be combined with another of --all, --field, --lines, --from");
  }
  o.selection_given = true;
  o.selection.kind = kind;
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The record as a line of the listing, in the terminal's UTF-8.
std::string Listed(const SelectedRecord& r) {
  std::string line = std::to_string(r.ordinal) + "\tline " + std::to_string(r.line) + "\t";
  for (int i = 0; i < kFieldCount; ++i) {
    if (i > 0) line += " | ";
    line += Cp437ToUtf8(FieldOf(r.record, i));
  }
  return line;
}

std::string Sources(const std::vector<std::string>& names) {
  std::string words;
  for (const std::string& n : names) words += (words.empty() ? "" : ", ") + n;
  return words;
}

}  // namespace

MailOptions ParseMailOptions(const std::vector<std::string>& args) {
  MailOptions o;
  if (args.empty()) Refuse("say envelopes or labels");
  if (args[0] == "envelopes") {
    o.kind = MailKind::kEnvelopes;
  } else if (args[0] == "labels") {
    o.kind = MailKind::kLabels;
  } else {
    Refuse("unknown kind of mailing '" + args[0] + "' (envelopes or labels)");
  }
  bool text_given = false, field_given = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool attached = false;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      attached = true;
    }
    const auto take = [&]() -> std::string {
      if (attached) {
        if (value.empty()) Refuse(arg + " needs a value");
        return value;
      }
      if (i + 1 >= args.size() || args[i + 1].empty()) Refuse(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--all") {
      SetSelection(o, Selection::Kind::kAll, arg);
    } else if (arg == "--field") {
      if (field_given) Refuse("--field is given twice");
      field_given = true;
      SetSelection(o, Selection::Kind::kField, arg);
      try {
        o.selection.field = ParseFieldName(take());
      } catch (const SelectionError& e) {
        Refuse(e.what());
      }
    } else if (arg == "--text") {
      if (text_given) Refuse("--text is given twice");
      text_given = true;
      SetSelection(o, Selection::Kind::kField, arg);
      o.selection.text = take();
    } else if (arg == "--lines") {
      SetSelection(o, Selection::Kind::kLines, arg);
      try {
        o.selection.lines = ParseLineList(take());
      } catch (const SelectionError& e) {
        Refuse(e.what());
      }
    } else if (arg == "--from") {
      SetSelection(o, Selection::Kind::kFile, arg);
      o.selection.file = take();
    } else if (arg == "--sheet") {
      o.sheet = take();
    } else if (arg == "--start") {
      o.first_label = static_cast<int>(Count(arg, take(), 100000));
    } else if (arg == "--to") {
      o.to = take();
    } else if (arg == "--pdf") {
      o.pdf = take();
    } else if (arg == "--dry-run" && !attached) {
      o.dry_run = true;
    } else if (arg == "--calibrate" && !attached) {
      o.calibrate = true;
    } else if (arg == "--start-at-record") {
      o.start_at = Count(arg, take(), INT64_MAX);
    } else {
      Refuse("unknown option '" + args[i] + "'");
    }
  }
  if (text_given != field_given) Refuse("--field and --text go together");
  if (o.kind == MailKind::kLabels && o.sheet.empty()) Refuse("labels need --sheet NAME");
  if (o.kind == MailKind::kEnvelopes && (!o.sheet.empty() || o.first_label != 1)) {
    Refuse("--sheet and --start are for labels");
  }
  if (o.calibrate && (o.selection_given || o.start_at != 1 || o.first_label != 1)) {
    Refuse("--calibrate prints one page, without a selection");
  }
  if (!o.calibrate && !o.selection_given) {
    Refuse("say which records: --all, --field F --text T, --lines LIST or --from FILE");
  }
  return o;
}

namespace {

// Writes every line to `out` and `err`, but the listing (names.dat's bytes as code page 437's
// glyphs, never a control) and the progress go straight to `listing` and `progress`.
int RunMailInto(const MailOptions& o, const MailContext& context, std::ostream& listing,
                std::ostream& progress, std::ostream& out, std::ostream& err) {
  const auto fail = [&](const std::string& words) {
    err << "tavex mail: " << words << '\n';
    return kMailFailed;
  };
  MailRequest request;
  request.kind = o.kind;
  request.selection = o.selection;
  if (request.selection.kind == Selection::Kind::kFile && !request.selection.file.empty() &&
      request.selection.file[0] != '/') {
    // Named from where tavex was started, as --print-to's files are.
    request.selection.file =
        std::filesystem::current_path().string() + "/" + request.selection.file;
  }
  request.names_path = context.folder + "/names.dat";
  request.env_path = context.folder + "/env.dat";
  request.target = o.to.empty() ? context.target : o.to;
  request.pdf_path = o.pdf;
  request.first_label = o.first_label;
  request.start_at = o.start_at;
  request.settings = context.settings;
  std::vector<LabelSheet> sheets;
  if (o.kind == MailKind::kLabels) {
    sheets = KnownSheets(context.templates);
    request.sheet = FindSheet(sheets, o.sheet);
    if (!request.sheet) {
      return fail("no label sheet '" + o.sheet + "'; the nearest are " +
                  Sources(NearestSheets(sheets, o.sheet)) + " (tavex sheets lists them all)");
    }
    if (o.first_label > request.sheet->Count()) {
      return fail("--start " + std::to_string(o.first_label) + " is past the " +
                  std::to_string(request.sheet->Count()) + " labels of a sheet of " +
                  request.sheet->name);
    }
  }
  const char* unit = o.kind == MailKind::kLabels ? "label" : "envelope";
  const char* units = o.kind == MailKind::kLabels ? "labels" : "envelopes";
  request.title = std::string("TAVEX ") + units + ": " + DescribeSelection(o.selection);
  try {
    if (o.calibrate) {
      const MailResult r = RunCalibration(request);
      out << "A calibration page for " << (request.sheet ? request.sheet->name : "envelopes")
          << (r.output.empty() ? " sent to " + request.target : " written to " + r.output) << ".\n";
      return 0;
    }
    if (o.dry_run) {
      const std::int64_t n =
          ForEachSelected(request.selection, request.names_path, [&](const SelectedRecord& r) {
            if (r.ordinal >= o.start_at) listing << Listed(r) << '\n';
            return true;
          });
      if (n == 0) {
        err << "tavex mail: no record is selected (" << DescribeSelection(o.selection)
            << "); nothing would be printed\n";
        return kMailNothing;
      }
      out << Plural(n, "record", "records") << " selected (" << DescribeSelection(o.selection)
          << ")";
      if (request.sheet) {
        const std::int64_t labels = std::max<std::int64_t>(0, n - o.start_at + 1);
        const int per_sheet = request.sheet->Count();
        const std::int64_t sheets_needed = (labels + o.first_label - 1 + per_sheet - 1) / per_sheet;
        out << ": " << Plural(sheets_needed, "sheet", "sheets") << " of " << request.sheet->name
            << " from label " << o.first_label;
      }
      out << "; nothing printed.\n";
      return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    if (context.progress) {
      request.progress = [&](std::int64_t done, std::int64_t total) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char line[96];
        std::snprintf(line, sizeof line, "\r%lld of %lld %s, %.0f a second  ",
                      static_cast<long long>(done), static_cast<long long>(total), units,
                      seconds > 0 ? done / seconds : 0.0);
        progress << line << std::flush;
      };
    }
    const MailResult r = RunMailing(request);
    if (context.progress && r.selected > 0) progress << '\n';
    if (r.selected == 0) {
      err << "tavex mail: no record is selected (" << DescribeSelection(o.selection)
          << "); nothing was printed\n";
      return kMailNothing;
    }
    for (const CutLine& cut : r.cuts) {
      err << "tavex mail: record " << cut.ordinal << " (line " << cut.line << "), sheet "
          << cut.sheet << " label " << cut.label << ": '" << Cp437ToUtf8(cut.text) << "' "
          << (cut.kept.empty() ? std::string("left out") : "cut to '" + Cp437ToUtf8(cut.kept) + "'")
          << " to fit the label\n";
    }
    if (r.fault) {
      err << "tavex mail: " << r.fault_words << " - printer " << request.target << ": "
          << Plural(r.printed, unit, units) << " went";
      if (o.kind == MailKind::kLabels) err << " on " << Plural(r.sheets, "sheet", "sheets");
      err << "; record " << r.next_ordinal << " (line " << r.next_line << ", "
          << Cp437ToUtf8(r.next_name) << ") was next: --start-at-record " << r.next_ordinal
          << " goes on from there\n";
      return kMailPrinterFault;
    }
    out << Plural(r.printed, unit, units);
    if (o.kind == MailKind::kLabels) {
      out << " on " << Plural(r.sheets, "sheet", "sheets") << " of " << request.sheet->name;
    }
    if (!r.output.empty()) {
      out << " drawn in " << r.output << " (" << Plural(r.pages, "page", "pages") << ").\n";
    } else {
      out << " sent to " << request.target << ".\n";
    }
    return 0;
  } catch (const MailError& e) {
    return fail(e.what());
  } catch (const SelectionError& e) {
    return fail(e.what());
  }
}

// Paths, targets, settings and names.dat's bytes are shown, never acted on by the terminal.
void WriteShown(const std::string& lines, std::ostream& to) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) to << EscapedText(line) << '\n';
}

}  // namespace

int RunMail(const MailOptions& o, const MailContext& context, std::ostream& out,
            std::ostream& err) {
  std::ostringstream shown_out, shown_err;
  const int status = RunMailInto(o, context, out, err, shown_out, shown_err);
  WriteShown(shown_out.str(), out);
  WriteShown(shown_err.str(), err);
  return status;
}

int ListSheets(const std::vector<std::string>& args, const std::string& templates,
               std::ostream& out, std::ostream& err) {
  if (args.size() > 1) {
    throw CommandError("tavex sheets: one PATTERN at most (see tavex --help)", kUsageStatus);
  }
  const std::vector<LabelSheet> sheets = KnownSheets(templates);
  std::string wanted;
  for (const char c : args.empty() ? std::string() : args[0]) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  int shown = 0;
  for (const LabelSheet& s : sheets) {
    std::string folded;
    for (const char c : s.name + " " + s.description) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    if (folded.find(wanted) == std::string::npos) continue;
    out << DescribeSheet(s) << '\n';
    ++shown;
  }
  if (shown == 0) {
    err << "tavex sheets: no sheet matches '" << ShownText(args[0]) << "'; the nearest are "
        << Sources(NearestSheets(sheets, args[0])) << '\n';
    return kMailFailed;
  }
  return 0;
}

std::string MailHelpText() {
  return R"(Usage: tavex [-C DIR] [--print-to TARGET] mail envelopes|labels WHICH [OPTIONS]
       tavex mail envelopes|labels --calibrate [--sheet NAME] [--to TARGET]
       tavex sheets [PATTERN]

Prints an envelope or a label for each selected record of names.dat in the
address folder, in one job.

WHICH is one of:
  --all                    every record
  --field F --text T       those whose field F (name, address1 to address4)
                           holds T, without regard to case, as the search does
  --lines LIST             the records on those lines, such as 3,7-9
  --from FILE              the contacts of a vCard, CSV or abook file, not
                           stored in names.dat

Options:
  --sheet NAME             the label sheet (tavex sheets lists them)
  --start N                the first label to use on the first sheet
  --to TARGET              this printer instead of the run's (TAVEX_LPT1's forms;
                           preview:DIR draws one PDF, DIR/mailing-NNNN.pdf)
  --pdf FILE               draw the mailing into FILE; nothing is printed
  --dry-run                list and count the selection; nothing is printed
  --start-at-record N      begin with the selection's Nth record
  --calibrate              a page of rulers and crosshairs, to find the
                           printer's offsets for tavex.conf

Exit status: 0 done, 1 nothing printed because of an error, 2 a command line
not understood, 3 a printer fault part way (the message says where to go on
from), 4 nothing selected.
)";
}

}  // namespace tavex
