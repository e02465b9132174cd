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

struct PclSettings {
  // The page the printer lays out: the envelope itself, as when its size is set for the tray.
  const PaperSize* paper = &DefaultEnvelope();
  // Where the envelope sits on that page when fed, in the orientation's view of the page, in
  // decipoints from the page's top left corner. Only matters when the paper is larger.
  double envelope_left = 0;
  double envelope_top = 0;
  // The envelope drawn; the paper when null.
  const PaperSize* envelope = nullptr;

  PclColumnWidth column_width = PclColumnWidth::kFontHmi;
  PclSymbolSet symbol_set = PclSymbolSet::kPc8;
  // ESC & a 40 L as the printer channel sends it has blanks in its value field; skipped,
  // the margin takes effect; not skipped, the blank breaks the sequence and prints.
  bool skip_blanks_in_values = true;
};

}  // namespace tavex
