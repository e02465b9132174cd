// Address labels as PCL: one page a sheet, each line put at its place on its label by absolute
// cursor positioning, in a size that fits the label. The same bytes are drawn for the PDF, so
// the preview and the printer get one layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/base/text.h"
#include "mailing/label_sheets.h"
#include "mailing/selection.h"
#include "pcl/interpreter.h"

namespace tavex {

struct LabelText {
  bool proportional = true;
  double largest = 12;  // points: the size tried first
  double smallest = 6;  // the stated minimum; a line that does not fit at it is cut
  double step = 0.5;
  double inset = 0.08 * 720;  // decipoints kept clear inside the label's edge
};

// A line cut, or left out, to stay on its label.
struct CutLine {
  std::int64_t ordinal = 0;  // in the selection
  std::int64_t line = 0;     // where the record is
  int sheet = 0;             // 1-based
  int label = 0;             // 1-based on its sheet
  Text text;                 // the whole line
  Text kept;                 // what was printed; empty when it was left out
};

// A label laid out: its lines, where they go, and the size they fit at.
struct LabelLines {
  double size = 0;
  std::vector<Text> lines;  // as printed
  std::vector<CutLine> cuts;
};

// The non-empty fields of the record fitted into a label of that width and height.
LabelLines FitLabel(const NameRecord& record, double width, double height, const LabelText& text,
                    const GlyphMetrics& metrics);

class LabelJobs {
 public:
  // `first_label` is 1-based on the first sheet; `prefix` is what each sheet's job starts
  // with after its reset (paper size and registration).
  LabelJobs(const LabelSheet& sheet, const LabelText& text, const GlyphMetrics& metrics,
            int first_label, Text prefix);

  // The record on the next label; the sheet's job when that filled it.
  std::optional<Text> Add(const SelectedRecord& record);
  // The job of the sheet begun and not full; nothing when none is begun.
  std::optional<Text> Finish();

  int sheets_begun() const { return sheet_number_; }
  const std::vector<CutLine>& cuts() const { return cuts_; }

 private:
  Text SheetEnd();

  const LabelSheet& sheet_;
  LabelText text_;
  const GlyphMetrics& metrics_;
  Text prefix_;
  int next_label_ = 0;  // 0-based on the current sheet
  int sheet_number_ = 0;
  Text job_;  // of the current sheet
  bool begun_ = false;
  std::vector<CutLine> cuts_;
};

// The PCL settings that lay a sheet's page on its paper (Letter, A4 or its own size).
PclSettings SheetSettings(const LabelSheet& sheet, PaperSize& own_size);

}  // namespace tavex
