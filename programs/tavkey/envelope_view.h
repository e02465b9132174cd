// The envelope before it is printed: a text drawing in the 80x25 screen, and its PDF and PNG
// written beside names.dat.
#pragma once

#include <string>
#include <vector>

#include "console/base/text.h"
#include "names/record.h"
#include "pcl/page.h"
#include "pcl/settings.h"
#include "printing/envelope_job/envelope.h"

namespace tavex {

// The page as rows of screen bytes: a box of rows x cols (code page 437 lines) for the
// envelope, each text run at its place scaled to the box, a run the scale would put on the row
// of the one above it on the next row down, cut at the box's right side.
std::vector<Text> SketchEnvelope(const PclPage& page, int rows, int cols);

// A sketch's scale in whole terminal cells: a cell is about twice as tall as it is wide, so a
// row is two columns' inches and the envelope keeps its proportions.
struct SketchScale {
  int per_inch = 1;  // columns an inch; a row is 2/per_inch inch
  int rows = 3;      // the box, its border included
  int cols = 3;
};

// The finest of 10, 8, 6, 5, 4, 3, 2 and 1 columns an inch at which the page's envelope fits
// a box of most_rows x most_cols (1 when none does).
SketchScale ChooseSketchScale(const PclPage& page, int most_rows, int most_cols);

// The scale for people: "1 column = 1/8 in, 1 row = 1/4 in".
Text ScaleText(const SketchScale& scale);

// The page drawn as SketchEnvelope draws it, at that scale.
std::vector<Text> SketchEnvelope(const PclPage& page, const SketchScale& scale);

// The printer's face of the page's first run, for people: "CG Times 12 point".
Text FaceDescription(const PclPage& page);

// What the pictures are drawn by: the column rule of tavex.conf's section for the printer this
// run prints to (TAVEX_LPT1, which tavex sets from --print-to or tavex.conf), the envelope of
// TAVEX_ENVELOPE as the page.
PclSettings PictureSettings();

// The record's envelope with the settings as its page, laid out as the printer would.
PclPage EnvelopePage(const NameRecord& record, const EnvelopeSettings& settings);

// Every page of it: more than one when the address runs past the text area onto another
// envelope.
std::vector<PclPage> EnvelopePages(const NameRecord& record, const EnvelopeSettings& settings);

// "" for one envelope; else the sentence that says the job takes several.
Text PagesText(std::size_t pages);

// Fills the screen with the drawing of the record's envelope (env.dat of dir), writes
// dir/envelope.pdf and dir/envelope.png, waits for a key and puts the screen back exactly.
// A fault of env.dat shows as a notice on the card instead.
void ShowEnvelopeView(const NameRecord& record, const std::string& dir);

}  // namespace tavex
