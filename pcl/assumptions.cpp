#include "pcl/assumptions.h"

#include <algorithm>
#include <cstdio>

namespace tavex {

namespace {

std::string Inches(double decipoints) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f in", decipoints / 720);
  return text;
}

}  // namespace

std::string ColumnRuleText(PclColumnWidth rule) {
  if (rule == PclColumnWidth::kDefaultFontHmi) {
    return "Columns of ESC & a # L: 1/10 in each (Courier 10 pitch, the default font), whatever "
           "the font";
  }
  return "Columns of ESC & a # L: the HMI of the font selected then (Courier 10 pitch: 1/10 in; "
         "CG Times: the width of its blank)";
}

std::string PaperText(const PclSettings& settings) {
  const PaperSize& paper = settings.paper ? *settings.paper : DefaultEnvelope();
  if (!settings.envelope || settings.envelope == &paper) {
    return "Paper: the page is the envelope (its size set for the tray); a printer left at "
           "Letter or A4 puts the address elsewhere";
  }
  return "Paper: " + std::string(paper.label) + ", the envelope fed at " +
         Inches(settings.envelope_left) + " across, " + Inches(settings.envelope_top) + " down";
}

std::string FontText(const PclFont& font) {
  char size[32];
  if (font.face == PclFace::kCourier) {
    std::snprintf(size, sizeof size, " %g pitch", font.pitch);
  } else {
    std::snprintf(size, sizeof size, " %g point", font.size);
  }
  return FaceName(font.face) + std::string(size);
}

std::string ShortAssumptionsText(const PclSettings& settings) {
  const PaperSize& paper = settings.paper ? *settings.paper : DefaultEnvelope();
  const bool envelope_is_page = !settings.envelope || settings.envelope == &paper;
  return std::string(settings.column_width == PclColumnWidth::kDefaultFontHmi
                         ? "Columns count 1/10 in, whatever the face; "
                         : "Columns count the face's HMI (its blank); ") +
         (envelope_is_page ? "the page is the envelope."
                           : "paper: " + std::string(paper.name) + ".");
}

std::vector<PclFont> FontsOfPage(const PclPage& page) {
  std::vector<PclFont> fonts;
  for (const TextRun& run : page.runs) {
    if (std::find(fonts.begin(), fonts.end(), run.font) == fonts.end()) fonts.push_back(run.font);
  }
  return fonts;
}

std::vector<std::string> PageNotes(const PclPage& page, std::size_t index, bool last) {
  std::vector<std::string> notes;
  if (page.text_cut) {
    notes.push_back("Note: a line runs past the right edge; what does not fit is not printed");
  }
  const std::string which = "Note: envelope " + std::to_string(index + 1) + " of this job";
  if (!last) {
    notes.push_back(which + "; it runs on to another envelope");
  } else if (index > 0) {
    notes.push_back(which + ", its last");
  }
  return notes;
}

}  // namespace tavex
