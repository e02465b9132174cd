#include "programs/tavkey/mailing_screen.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "console/core/console.h"
#include "console/line/line_reader.h"
#include "console/printer/printer_devices.h"
#include "exchange/cp437_conversion.h"
#include "mailing/mailing_run.h"
#include "printing/printers.h"
#include "programs/tavkey/envelope_view.h"
#include "programs/tavkey/screen_rows.h"

namespace tavex {

namespace {

constexpr int kBoxTop = 4;
constexpr int kBoxRows = 14;
constexpr int kQuestionRow = 20;
constexpr std::size_t kRoom = 75;

// Without a line end, so that the last rows never scroll the screen.
void Say(int row, const Text& text) {
  SetColors(15, 0);
  SetCursor(row, 2);
  WriteText((text + std::string(78, ' ')).substr(0, 78));
}

void Title(const Text& text) {
  SetColors(15, 0);
  ClearScreen();
  Say(1, "Mailing - envelopes or labels for many names");
  Say(2, text);
}

// Asks on the question row; nothing when Esc leaves.
std::optional<Text> Ask(const Text& prompt, const Text& initial = "") {
  SetColors(15, 0);
  SetCursor(kQuestionRow, 2);
  const EditedLine line = EditLine(prompt, initial, true);
  if (line.left) return std::nullopt;
  return line.text;
}

void WaitAtEnd(const Text& text) {
  Say(24, text.empty() ? "press any key to continue..." : text + " - press any key to continue...");
  ReadKey();
}

std::string Utf8(const Text& bytes) {
  return Cp437ToUtf8(bytes);
}

Text Bytes(const std::string& utf8) {
  // Messages hold file names and names.dat's own bytes converted; shown as they come.
  return Text(utf8);
}

const GlyphMetrics& Metrics() {
  static const EstimatedMetrics estimated;
  if (const PrinterModule* module = LoadedPrinterModule(); module && module->metrics) {
    if (const GlyphMetrics* faces = module->metrics()) return *faces;
  }
  return estimated;
}

}  // namespace

void ShowMailing(const std::string& dir) {
  const Screen saved = TheConsole().screen;
  struct PutBack {
    const Screen& saved;
    ~PutBack() { TheConsole().screen = saved; }
  } put_back{saved};

  MailRequest request;
  request.names_path = dir + "/names.dat";
  request.env_path = dir + "/env.dat";
  request.target = Lpt1Target();
  try {
    request.settings =
        ReadSuiteSettings(SuiteSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  } catch (const SettingsError& e) {
    Title("");
    ShowAlert(Bytes(e.what()), kRoom);
    WaitAtEnd("");
    return;
  }

  Title("Print <E>nvelopes or <L>abels, or <Q>uit?");
  SetCursor(2, 44);
  const char kind = ReadChoice("ELQ", [] {});
  if (kind == 'Q') return;
  request.kind = kind == 'L' ? MailKind::kLabels : MailKind::kEnvelopes;

  Title("Which names: <A>ll of them, those whose <N>ame holds a text, or <L>ine numbers?");
  const char which = ReadChoice("ANL", [] {});
  if (which == 'N') {
    const auto text = Ask("The name holds: ");
    if (!text) return;
    request.selection.kind = Selection::Kind::kField;
    request.selection.text = *text;
  } else if (which == 'L') {
    for (;;) {
      const auto text = Ask("Line numbers (such as 3,7-9): ");
      if (!text) return;
      try {
        request.selection.lines = ParseLineList(*text);
        request.selection.kind = Selection::Kind::kLines;
        break;
      } catch (const SelectionError& e) {
        ShowAlert(Bytes(e.what()), kRoom);
      }
    }
  }

  std::vector<LabelSheet> sheets;
  if (request.kind == MailKind::kLabels) {
    sheets = KnownSheets();
    Text name = "Avery 5160";
    for (;;) {
      Title("The label sheet, as its maker names it (Avery 5160, L7163, ...)");
      const auto typed = Ask("Label sheet: ", name);
      if (!typed) return;
      name = *typed;
      request.sheet = FindSheet(sheets, name);
      if (request.sheet) break;
      Text nearest;
      for (const std::string& n : NearestSheets(sheets, name)) {
        nearest += (nearest.empty() ? "" : ", ") + n;
      }
      ShowAlert("No sheet " + name + "; the nearest: " + nearest, kRoom);
      ReadKey();
    }
    for (;;) {
      Title(Bytes(DescribeSheet(*request.sheet)));
      const auto typed = Ask("First label to use on the sheet: ", "1");
      if (!typed) return;
      const int n = std::atoi(typed->c_str());
      if (n >= 1 && n <= request.sheet->Count()) {
        request.first_label = n;
        break;
      }
      ShowAlert("A label from 1 to " + std::to_string(request.sheet->Count()), kRoom);
      ReadKey();
    }
  }

  Title(Bytes((request.kind == MailKind::kLabels ? "Labels" : "Envelopes") + std::string(" for ") +
              DescribeSelection(request.selection)));
  try {
    std::int64_t count = 0;
    try {
      count = CountSelected(request.selection, request.names_path);
    } catch (const SelectionError& e) {
      ShowAlert(Bytes(e.what()), kRoom);
      WaitAtEnd("");
      return;
    }
    if (count == 0) {
      Say(4, "No name is selected, so nothing is printed.");
      WaitAtEnd("");
      return;
    }
    FirstPage first = FirstPageOf(request, Metrics());
    if (request.sheet && !FindPaperSize(request.sheet->paper))
      first.settings.paper = &first.own_size;
    PclInterpreter interpreter(first.settings, &Metrics());
    interpreter.Feed(first.job);
    interpreter.Finish();
    PclPage page;
    for (const PclJob& job : interpreter.TakeJobs()) {
      if (!job.pages.empty()) {
        page = job.pages.front();
        break;
      }
    }
    Text counted = std::to_string(count) + (count == 1 ? " name" : " names");
    if (request.sheet) {
      const int per_sheet = request.sheet->Count();
      const std::int64_t sheets_needed =
          (count + request.first_label - 1 + per_sheet - 1) / per_sheet;
      counted += " on " + std::to_string(sheets_needed) + " sheet" +
                 (sheets_needed == 1 ? "" : "s") + " of " + request.sheet->name;
    }
    Say(3, counted + "; the first page:");
    const auto sketch = SketchEnvelope(page, kBoxRows, 80);
    for (int r = 0; r < kBoxRows; ++r) {
      SetCursor(kBoxTop + r, 1);
      WriteText(sketch[static_cast<std::size_t>(r)]);
    }
    MailRequest preview = request;
    preview.pdf_path = std::filesystem::absolute(dir + "/mailing.pdf").lexically_normal().string();
    const MailResult drawn = RunMailing(preview);
    Say(kBoxTop + kBoxRows,
        drawn.output.empty()
            ? Text("No preview was drawn")
            : Bytes("Preview: " + drawn.output + " (" + std::to_string(drawn.pages) +
                    (drawn.pages == 1 ? " page)" : " pages)")));
  } catch (const MailError& e) {
    // Without the drawing there is no preview, but printing still works.
    Say(kBoxTop + kBoxRows, Bytes(std::string("No preview: ") + e.what()));
  }

  Say(kQuestionRow, "Print the mailing to " + request.target + " (Y/N)? ");
  SetCursor(kQuestionRow,
            2 + static_cast<int>(std::min<std::size_t>(
                    70, ("Print the mailing to " + request.target + " (Y/N)? ").size())));
  if (ReadChoice("YN", [] {}) != 'Y') return;
  Say(kQuestionRow + 1, "Printing...");
  try {
    const MailResult r = RunMailing(request);
    const char* units = request.kind == MailKind::kLabels ? " labels" : " envelopes";
    if (r.fault) {
      ShowAlert(Bytes("Cannot print: " + r.fault_words + " - printer " + request.target), kRoom);
      Say(23, Bytes(std::to_string(r.printed) + units + " went; record " +
                    std::to_string(r.next_ordinal) + " (line " + std::to_string(r.next_line) +
                    ", " + Utf8(r.next_name) + ") was next"));
      WaitAtEnd("");
      return;
    }
    Say(kQuestionRow + 1,
        std::to_string(r.printed) + units + " printed to " + request.target +
            (r.cuts.empty() ? "" : "; " + std::to_string(r.cuts.size()) + " lines cut to fit"));
    WaitAtEnd("");
  } catch (const MailError& e) {
    ShowAlert(Bytes(std::string("Cannot print: ") + e.what()), kRoom);
    WaitAtEnd("");
  }
}

}  // namespace tavex
