// What the PCL interpreter makes of a job: pages of placed text runs, and notes on what it
// skipped. Positions are in decipoints (1/720 inch).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavex {

// The printer's two faces that the suite selects; font selection picks by spacing first.
enum class PclFace { kCourier, kCgTimes };

// The printer's name of a face: "Courier", "CG Times".
const char* FaceName(PclFace face);

enum class PclOrientation { kPortrait, kLandscape, kReversePortrait, kReverseLandscape };

struct PclFont {
  PclFace face = PclFace::kCourier;
  int typeface = 3;   // as the job asked for it
  double size = 12;   // points: the height, or for the fixed face the size its pitch gives
  double pitch = 10;  // characters per inch, for the fixed face
  bool operator==(const PclFont&) const = default;
};

// Characters printed one after another on one line in one font.
struct TextRun {
  double x = 0;                 // of the first character, from the logical page's left edge
  double y = 0;                 // the baseline, from the logical page's top edge
  std::string text;             // UTF-8, after the symbol set
  std::vector<char32_t> chars;  // the same characters
  std::vector<double> char_x;   // where each character starts
  double end_x = 0;             // where the cursor stood after the last one
  PclFont font;
};

struct PclPage {
  PclOrientation orientation = PclOrientation::kPortrait;
  // The physical page as the orientation shows it (landscape: the long side across).
  double page_width = 0;
  double page_height = 0;
  // The logical page: its offset on the physical page and its size.
  double logical_left = 0;
  double logical_top = 0;
  double logical_width = 0;
  double logical_height = 0;
  // The envelope on the physical page.
  double envelope_left = 0;
  double envelope_top = 0;
  double envelope_width = 0;
  double envelope_height = 0;
  std::vector<TextRun> runs;
  bool text_cut = false;  // something was not printed for running past the right edge or margin
};

// Something in the job that was not drawn: a command not acted on, a malformed sequence,
// text off the page, a job cut off.
struct PclNote {
  std::size_t offset = 0;  // of the first byte concerned, in the whole stream
  std::string text;
};

// Everything up to one printer reset, or to the end of the stream.
struct PclJob {
  std::vector<PclPage> pages;
  std::vector<PclNote> notes;
  bool cut_off = false;  // the stream ended inside it, without its reset
};

}  // namespace tavex
