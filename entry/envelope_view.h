// The envelope before it is printed: a text drawing in the 80x25 screen, and its PDF and PNG
// written beside names.dat.
#pragma once

#include <string>
#include <vector>

#include "console/text.h"
#include "names/envelope.h"
#include "names/record.h"
#include "pcl/page.h"

namespace tavex {

// The page as rows of screen bytes: a box of rows x cols (code page 437 lines) for the
// envelope, each text run at its place scaled to the box, a run the scale would put on the row
// of the one above it on the next row down, cut at the box's right side.
std::vector<Text> SketchEnvelope(const PclPage& page, int rows, int cols);

// The printer's face of the page's first run, for people: "CG Times 12 point".
Text FaceDescription(const PclPage& page);

// The record's envelope with the settings as its page, laid out as the printer would.
PclPage EnvelopePage(const NameRecord& record, const EnvelopeSettings& settings);

// Fills the screen with the drawing of the record's envelope (env.dat of dir), writes
// dir/envelope.pdf and dir/envelope.png, waits for a key and puts the screen back exactly.
// A fault of env.dat shows as a notice on the card instead.
void ShowEnvelopeView(const NameRecord& record, const std::string& dir);

}  // namespace tavex
