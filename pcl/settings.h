// The choices a real printer leaves open for the suite's job, as settings with their defaults.
#pragma once

#include "pcl/paper.h"

namespace tavex {

// What ESC & a # L counts a column as.
enum class PclColumnWidth {
  kFontHmi,         // the HMI of the font selected then (for a proportional face its space)
  kDefaultFontHmi,  // the HMI of the printer's default font, Courier 10 pitch (1/10 inch)
};

// What bytes 128 to 255 print as, until the job selects a symbol set itself.
enum class PclSymbolSet {
  kPc8,     // code page 437 (PCL's PC-8, 10U): what names.dat holds
  kRoman8,  // HP Roman-8 (8U), the factory default of LaserJets
  kLatin1,  // ISO 8859-1 (0N)
};

// Where an envelope narrower than the page lies across the paper path (its leading edge is the
// page's top either way).
enum class PclEnvelopeFeed {
  kCentre,  // between guides that close on the middle, as HP's trays and envelope feeders do
  kEdge,    // against the guide at the page's left edge (portrait), which PCL measures from
};

struct PclSettings {
  // The page the printer lays out until the job selects one: the envelope itself, as when the
  // printer's paper is set to its size, or the panel's Letter or A4.
  const PaperSize* paper = &DefaultEnvelope();
  // The envelope drawn; the paper when null.
  const PaperSize* envelope = nullptr;
  PclEnvelopeFeed feed = PclEnvelopeFeed::kCentre;

  PclColumnWidth column_width = PclColumnWidth::kFontHmi;
  PclSymbolSet symbol_set = PclSymbolSet::kPc8;
  // ESC & a 40 L as the printer channel sends it has blanks in its value field; skipped,
  // the margin takes effect; not skipped, the blank breaks the sequence and prints.
  bool skip_blanks_in_values = true;
};

}  // namespace tavex
