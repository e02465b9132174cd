// The PCL interpreter: bytes of any number of jobs in, fed in pieces of any size; pages of
// placed text out. No I/O. It reads PCL's general escape syntax, so a command it does not act
// on is skipped whole and noted, never printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pcl/page.h"
#include "pcl/settings.h"
#include "pcl/tokenizer.h"

namespace tavex {

// The advance widths of the faces that stand in for the printer's, in ems.
class GlyphMetrics {
 public:
  virtual ~GlyphMetrics() = default;
  virtual double AdvanceEm(PclFace face, char32_t ch) const = 0;
};

// Without the faces at hand: a blank is a quarter em, everything else half an em.
class EstimatedMetrics : public GlyphMetrics {
 public:
  double AdvanceEm(PclFace face, char32_t ch) const override;
};

class PclInterpreter {
 public:
  // metrics must outlive the interpreter; null means EstimatedMetrics.
  explicit PclInterpreter(PclSettings settings = {}, const GlyphMetrics* metrics = nullptr);

  void Feed(std::string_view bytes);
  // The stream has ended (the printer channel closed): the job in progress ends too.
  void Finish();

  // The jobs that have ended since the last call, oldest first. A job ends at its reset.
  std::vector<PclJob> TakeJobs();
  // The pages of the job in progress that have ended, oldest first, taken from it now rather
  // than at its reset, so that a job of many pages is never held whole; the job still ends
  // with its notes and the pages after these. Call after TakeJobs, which hands over the pages
  // before them.
  std::vector<PclPage> TakePages();

  // Notes kept for one job at most; past that one note says how many more were left out.
  static constexpr std::size_t kMaxNotes = 200;

 private:
  using Value = PclValue;

  void Take(std::uint8_t byte);
  void TakeText(std::uint8_t byte);
  void DoTwoCharacter(std::uint8_t byte);
  void DoParameter(const PclToken& token);
  void DoPageControl(char parameter, const Value& value);         // ESC & l
  void DoCursor(char group, char parameter, const Value& value);  // ESC & a, ESC * p, ESC & k
  void PushOrPopCursor(bool push);                                // ESC & f # S
  void DoFont(char parameter, const Value& value);                // ESC ( s
  void DoSymbolSet(char parameter, const Value& value);           // ESC ( #X

  void PrintChar(std::uint8_t byte);
  void PrintCharacter(char32_t ch);  // 0 prints nothing
  void CarriageReturn();
  void LineFeed();
  void FormFeed();
  void HorizontalTab();
  void Backspace();

  void Reset();
  void ResetPage();       // margins, text area and cursor for the orientation
  void ResetPagePlace();  // the logical page's place on the paper, registration included
  void SelectFont();
  void EjectPage();
  void EndJob(bool cut_off);
  void EndRun() { run_open_ = false; }
  int DefaultTextLength() const;
  double FirstBaseline() const;
  double BottomBaseline() const;
  double ColumnWidth() const;
  void Note(std::string text);
  void NoteSequence(const char* what);
  std::string SequenceText() const;

  PclSettings settings_;
  const PaperSize* default_paper_ = nullptr;  // what a reset puts back
  EstimatedMetrics estimated_;
  const GlyphMetrics* metrics_;

  // Parser
  PclTokenizer tokens_;
  bool at_text_ = true;           // the byte being taken is text: a note is placed at it
  std::size_t offset_ = 0;        // of the byte being taken
  std::size_t seq_start_ = 0;     // of the ESC of the sequence being read
  std::string seq_bytes_;         // the sequence so far, for notes
  std::size_t data_pending_ = 0;  // announced by the sequence being read
  bool transparent_pending_ = false;
  bool transparent_ = false;  // the data being passed is printed
  bool in_hpgl_ = false;      // inside HP-GL/2, until ESC % # A
  bool after_uel_ = false;    // a PJL line may follow
  bool in_pjl_line_ = false;

  // Printer state
  PclOrientation orientation_ = PclOrientation::kPortrait;
  bool proportional_ = false;
  int typeface_ = 3;
  double height_ = 12;
  double pitch_ = 10;
  PclSymbolSet symbol_set_ = PclSymbolSet::kPc8;
  PclFont font_;
  double hmi_ = 72;
  double vmi_ = 120;
  double top_margin_ = 360;
  int text_length_ = 0;  // lines
  double left_margin_ = 0;
  double right_margin_ = 0;
  // ESC & l # U and # Z: how far the logical page is moved across the paper's width and
  // along its length, whatever the orientation.
  double registration_width_ = 0;
  double registration_length_ = 0;
  bool perforation_skip_ = true;
  bool wrap_ = false;
  int line_termination_ = 0;
  double unit_ = 2.4;  // decipoints per PCL unit
  double x_ = 0;
  double y_ = 0;
  double last_advance_ = 0;
  std::vector<std::pair<double, double>> cursor_stack_;  // x, y

  PclPage page_;
  bool page_marked_ = false;
  bool run_open_ = false;
  bool clip_noted_ = false;
  bool typeface_checked_ = false;
  PclJob job_;
  bool pages_taken_ = false;  // some of job_'s pages have gone through TakePages
  std::size_t notes_left_out_ = 0;
  std::vector<PclJob> done_;
};

}  // namespace tavex
