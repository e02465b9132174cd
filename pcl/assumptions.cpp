#include "pcl/assumptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pcl/envelope_place.h"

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

namespace {

bool Near(double a, double b) {
  return std::fabs(a - b) < 0.5;
}

bool EnvelopeIsThePage(const PclPage& page) {
  return Near(page.envelope_left, 0) && Near(page.envelope_top, 0) &&
         Near(page.envelope_width, page.page_width) && Near(page.envelope_height, page.page_height);
}

// The size of that page, whichever way it is turned; nullptr for a size of no name here.
const PaperSize* PaperOfPage(const PclPage& page) {
  for (const PaperSize& size : PaperSizes()) {
    if ((Near(size.width, page.page_width) && Near(size.length, page.page_height)) ||
        (Near(size.width, page.page_height) && Near(size.length, page.page_width))) {
      return &size;
    }
  }
  return nullptr;
}

// "Letter (8 1/2 x 11 in)", or the page's size in inches.
std::string PageLabel(const PclPage& page) {
  if (const PaperSize* size = PaperOfPage(page)) return std::string(size->label);
  char text[64];
  std::snprintf(text, sizeof text, "a page of %.2f x %.2f in", page.page_width / 720,
                page.page_height / 720);
  return text;
}

std::string ShortPageLabel(const PclPage& page) {
  if (const PaperSize* size = PaperOfPage(page)) {
    return std::string(size->label.substr(0, size->label.find(" (")));
  }
  return "a larger page";
}

const char* FeedText(PclEnvelopeFeed feed) {
  return feed == PclEnvelopeFeed::kCentre ? "centre-fed" : "edge-fed";
}

// How the text moves on the envelope when the envelope lies at (left, top) on the page rather
// than being the page: "1.50 in further left and 2.19 in higher".
std::string MoveText(double left, double top, bool brief) {
  std::vector<std::string> parts;
  if (!Near(left, 0)) {
    parts.push_back(Inches(std::fabs(left)) + (left > 0 ? (brief ? " left" : " further left")
                                                        : (brief ? " right" : " further right")));
  }
  if (!Near(top, 0)) {
    parts.push_back(Inches(std::fabs(top)) +
                    (top > 0 ? (brief ? " up" : " higher") : (brief ? " down" : " lower")));
  }
  if (parts.empty()) return brief ? "not moved" : "where it is with the envelope as the page";
  return parts.size() == 1 ? parts[0] : parts[0] + (brief ? ", " : " and ") + parts[1];
}

// The envelope of the page as a size fed short edge first.
PaperSize EnvelopeOfPage(const PclPage& page) {
  const bool landscape = page.orientation == PclOrientation::kLandscape ||
                         page.orientation == PclOrientation::kReverseLandscape;
  PaperSize envelope{};
  envelope.width = landscape ? page.envelope_height : page.envelope_width;
  envelope.length = landscape ? page.envelope_width : page.envelope_height;
  return envelope;
}

}  // namespace

std::string PaperText(const PclSettings& settings, const PclPage& page) {
  if (EnvelopeIsThePage(page)) {
    const PaperSize& letter = *FindPaperSize("letter");
    const EnvelopePlace on_letter =
        PlaceOfEnvelope(letter, EnvelopeOfPage(page), settings.feed, page.orientation);
    return "Paper: the page is the envelope (the printer set to its size, or the job selecting "
           "it); on a printer left at Letter, " +
           std::string(FeedText(settings.feed)) + ", the address prints " +
           MoveText(on_letter.left, on_letter.top, false);
  }
  const bool moved = !Near(page.envelope_left, 0) || !Near(page.envelope_top, 0);
  return "Paper: " + PageLabel(page) +
         ", the page the printer lays out when the job selects "
         "none, the envelope " +
         FeedText(settings.feed) + " on it: the address prints " +
         MoveText(page.envelope_left, page.envelope_top, false) +
         (moved ? " than with the envelope as the page" : "");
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

std::string ShortAssumptionsText(const PclSettings& settings, const PclPage& page) {
  const bool tenth = settings.column_width == PclColumnWidth::kDefaultFontHmi;
  if (EnvelopeIsThePage(page)) {
    return std::string(tenth ? "Columns count 1/10 in, whatever the face; "
                             : "Columns count the face's HMI (its blank); ") +
           "the page is the envelope.";
  }
  return std::string(tenth ? "Columns: 1/10 in; " : "Columns: the blank; ") + ShortPageLabel(page) +
         ", " + FeedText(settings.feed) + ": text " +
         MoveText(page.envelope_left, page.envelope_top, true) + ".";
}

std::vector<PclFont> FontsOfPage(const PclPage& page) {
  std::vector<PclFont> fonts;
  for (const TextRun& run : page.runs) {
    if (std::find(fonts.begin(), fonts.end(), run.font) == fonts.end()) fonts.push_back(run.font);
  }
  return fonts;
}

namespace {

// Whether a printed character's box (its advance across, 3/4 of its size above the baseline and
// 1/4 below) leaves the envelope.
bool TextOffTheEnvelope(const PclPage& page) {
  for (const TextRun& run : page.runs) {
    const double y = page.logical_top + run.y - page.envelope_top;
    const double size = run.font.size * 10;
    const bool rows_off = y - 0.75 * size < -0.5 || y + 0.25 * size > page.envelope_height + 0.5;
    for (std::size_t i = 0; i < run.chars.size(); ++i) {
      if (run.chars[i] == U' ') continue;
      const double x = page.logical_left + run.char_x[i] - page.envelope_left;
      const double end = page.logical_left +
                         (i + 1 < run.char_x.size() ? run.char_x[i + 1] : run.end_x) -
                         page.envelope_left;
      if (rows_off || x < -0.5 || end > page.envelope_width + 0.5) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> PageNotes(const PclPage& page, std::size_t index, bool last) {
  std::vector<std::string> notes;
  if (page.text_cut) {
    notes.push_back("Note: a line runs past the right edge; what does not fit is not printed");
  }
  if (TextOffTheEnvelope(page)) {
    notes.push_back(
        "Note: text lies off the envelope, on the larger page the printer lays out; it is not "
        "drawn: a laser printer puts it on its transfer roller, never on this envelope");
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
