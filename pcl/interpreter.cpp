#include "pcl/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "console/base/cp437.h"
#include "pcl/envelope_place.h"
#include "pcl/symbol_sets.h"

namespace tavex {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr double kInch = 720;
constexpr double kHalfInch = 360;
// The logical page lies this far inside the physical page's sides.
constexpr double kPortraitOffset = 180;   // 1/4 inch
constexpr double kLandscapeOffset = 144;  // 1/5 inch
constexpr double kDefaultVmi = 120;       // 8/48 inch: 6 lines an inch
constexpr double kCourier10Hmi = 72;      // 1/10 inch
// Cursor positions the stack keeps; a push past that is ignored.
constexpr std::size_t kCursorStackDepth = 20;
// Placements are sums of doubles: an edge is reached within this much of a decipoint.
constexpr double kEdgeSlack = 1e-6;
constexpr std::size_t kLongestShownSequence = 48;
// Far enough off any page that a cursor pushed there cannot reach the drawing.
constexpr double kFarOff = 1e6;

bool IsLandscape(PclOrientation o) {
  return o == PclOrientation::kLandscape || o == PclOrientation::kReverseLandscape;
}

std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", byte);
  return text;
}

}  // namespace

const char* FaceName(PclFace face) {
  return face == PclFace::kCgTimes ? "CG Times" : "Courier";
}

double EstimatedMetrics::AdvanceEm(PclFace face, char32_t ch) const {
  if (face == PclFace::kCourier) return 0.6;
  return ch == U' ' ? 0.25 : 0.5;
}

PclInterpreter::PclInterpreter(PclSettings settings, const GlyphMetrics* metrics)
    : settings_(settings),
      metrics_(metrics ? metrics : &estimated_),
      tokens_(settings.skip_blanks_in_values) {
  if (!settings_.paper) settings_.paper = &DefaultEnvelope();
  default_paper_ = settings_.paper;
  Reset();
}

void PclInterpreter::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    Take(static_cast<std::uint8_t>(c));
    ++offset_;
  }
}

void PclInterpreter::Finish() {
  if (tokens_.InCommand()) {
    NoteSequence("cut off by the end of the stream");
  } else if (tokens_.InData()) {
    at_text_ = false;
    Note("the stream ended inside the data of a command");
  }
  tokens_.Reset();
  at_text_ = true;
  EndJob(true);
  Reset();
}

std::vector<PclJob> PclInterpreter::TakeJobs() {
  return std::exchange(done_, {});
}

std::vector<PclPage> PclInterpreter::TakePages() {
  if (!job_.pages.empty()) pages_taken_ = true;
  return std::exchange(job_.pages, {});
}

void PclInterpreter::Take(std::uint8_t byte) {
  const PclToken token = tokens_.Take(byte);
  switch (token.kind) {
    case PclTokenKind::kText:
    case PclTokenKind::kEscape:
      at_text_ = true;
      TakeText(byte);
      return;
    case PclTokenKind::kData:
      at_text_ = false;
      // Transparent data prints every byte as a character: in PC-8 the controls have glyphs.
      if (transparent_) {
        PrintCharacter(byte >= 0x20                        ? SymbolSetChar(symbol_set_, byte)
                       : symbol_set_ == PclSymbolSet::kPc8 ? Cp437ToUnicode(byte)
                                                           : 0);
      }
      return;
    case PclTokenKind::kLoneEscape:
      at_text_ = false;
      Note("a lone ESC, dropped");
      seq_start_ = offset_;
      return;
    case PclTokenKind::kNotCommand:
      at_text_ = true;
      Note("ESC followed by " + Hex(byte) + " is no command; the ESC is dropped");
      TakeText(byte);
      return;
    case PclTokenKind::kTwoCharacter:
      at_text_ = true;
      seq_bytes_ += static_cast<char>(byte);
      EndRun();
      DoTwoCharacter(byte);
      return;
    case PclTokenKind::kIntroducer:
      at_text_ = false;
      seq_bytes_ += static_cast<char>(byte);
      return;
    case PclTokenKind::kGroup:
      seq_bytes_ += static_cast<char>(byte);
      return;
    case PclTokenKind::kValue:
      if (seq_bytes_.size() < kLongestShownSequence) seq_bytes_ += static_cast<char>(byte);
      return;
    case PclTokenKind::kBlank:
      return;
    case PclTokenKind::kParameter:
      if (seq_bytes_.size() < kLongestShownSequence) seq_bytes_ += static_cast<char>(byte);
      at_text_ = token.final;
      DoParameter(token);
      if (token.final) {
        transparent_ = transparent_pending_;
        tokens_.PassData(data_pending_);
        data_pending_ = 0;
        transparent_pending_ = false;
      }
      return;
    case PclTokenKind::kBroken:
      at_text_ = true;
      data_pending_ = 0;
      transparent_pending_ = false;
      NoteSequence(("broken off by the byte " + Hex(byte) + ", which is taken as data").c_str());
      TakeText(byte);
      return;
  }
}

void PclInterpreter::TakeText(std::uint8_t byte) {
  if (byte == kEsc) {
    seq_start_ = offset_;
    seq_bytes_.assign(1, static_cast<char>(kEsc));
    return;
  }
  if (in_hpgl_) return;
  if (after_uel_) {
    // PJL lines may stand between the exit and the PCL.
    if (in_pjl_line_) {
      if (byte == '\n') in_pjl_line_ = false;
      return;
    }
    if (byte == '@') {
      in_pjl_line_ = true;
      Note("a PJL line, not acted on");
      return;
    }
    if (byte != '\r' && byte != '\n') after_uel_ = false;
  }
  switch (byte) {
    case '\r':
      CarriageReturn();
      if (line_termination_ == 1 || line_termination_ == 3) LineFeed();
      return;
    case '\n':
      if (line_termination_ >= 2) CarriageReturn();
      LineFeed();
      return;
    case '\f':
      if (line_termination_ >= 2) CarriageReturn();
      FormFeed();
      return;
    case '\t':
      HorizontalTab();
      return;
    case '\b':
      Backspace();
      return;
    default:
      break;
  }
  if (byte < 0x20) {
    Note("control byte " + Hex(byte) + ", not acted on");
    return;
  }
  PrintChar(byte);
}

void PclInterpreter::DoTwoCharacter(std::uint8_t byte) {
  switch (byte) {
    case 'E':
      EndJob(false);
      Reset();
      return;
    case '9':
      left_margin_ = 0;
      right_margin_ = page_.logical_width;
      return;
    case '=':
      y_ = std::min(y_ + vmi_ / 2, kFarOff);
      return;
    default:
      NoteSequence("not acted on");
      return;
  }
}

void PclInterpreter::DoParameter(const PclToken& token) {
  EndRun();
  const char parameter = token.parameter;
  const char group = token.group;
  const Value& value = token.value;
  if (parameter == 'W') {
    // Every W command carries that many bytes of binary data.
    data_pending_ = static_cast<std::size_t>(std::fabs(value.number));
    NoteSequence("data skipped");
    return;
  }
  switch (token.introducer) {
    case '&':
      if (group == 'l') return DoPageControl(parameter, value);
      if (group == 'a' || group == 'k' || group == 's' || group == 'u') {
        return DoCursor(group, parameter, value);
      }
      if (group == 'f' && parameter == 'S' && (value.number == 0 || value.number == 1)) {
        return PushOrPopCursor(value.number == 0);
      }
      if (group == 'p' && parameter == 'X') {
        data_pending_ = static_cast<std::size_t>(std::fabs(value.number));
        transparent_pending_ = true;
        return;
      }
      break;
    case '*':
      if (group == 'p') return DoCursor(group, parameter, value);
      break;
    case '(':
      if (group == 's') return DoFont(parameter, value);
      if (group == 0) return DoSymbolSet(parameter, value);
      break;
    case '%':
      if (group == 0 && parameter == 'X' && value.number == -12345) {
        EndJob(false);
        Reset();
        after_uel_ = true;
        return;
      }
      if (group == 0 && parameter == 'B') {
        in_hpgl_ = true;
        NoteSequence("HP-GL/2 up to ESC %0A skipped");
        return;
      }
      if (group == 0 && parameter == 'A') {
        in_hpgl_ = false;
        return;
      }
      break;
    default:
      break;
  }
  NoteSequence("not acted on");
}

void PclInterpreter::DoPageControl(char parameter, const Value& value) {
  const double v = value.number;
  switch (parameter) {
    case 'O': {
      if (v != std::floor(v) || v < 0 || v > 3) break;
      const auto orientation = static_cast<PclOrientation>(static_cast<int>(v));
      if (orientation == orientation_) return;
      EjectPage();
      orientation_ = orientation;
      vmi_ = kDefaultVmi;
      ResetPage();
      SelectFont();
      return;
    }
    case 'H':
      EjectPage();
      if (v != 0) NoteSequence("paper source: the page is ejected, the tray not chosen");
      return;
    case 'E':
      if (v < 0 || vmi_ <= 0 || v * vmi_ > page_.logical_height) return;
      top_margin_ = std::floor(v) * vmi_;
      text_length_ = DefaultTextLength();
      return;
    case 'F':
      if (v < 1 || top_margin_ + std::floor(v) * vmi_ > page_.logical_height) return;
      text_length_ = static_cast<int>(v);
      return;
    case 'C':
      if (v < 0 || v * 15 > page_.logical_height) return;
      vmi_ = v * 15;
      return;
    case 'D': {
      constexpr int kLinesPerInch[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 48};
      for (const int lpi : kLinesPerInch) {
        if (v == lpi) vmi_ = kInch / lpi;
      }
      return;
    }
    case 'L':
      if (v == 0 || v == 1) perforation_skip_ = v == 1;
      return;
    case 'U':
    case 'Z': {
      // A registration offset moves the whole logical page; it counts from the next page on,
      // and for this one while nothing is on it yet.
      const double offset = std::clamp(value.number, -32767.0, 32767.0);
      (parameter == 'U' ? registration_width_ : registration_length_) = offset;
      if (!page_marked_) ResetPagePlace();
      return;
    }
    case 'A': {
      const PaperSize* size = PaperOfPageSizeCode(v);
      if (!size) break;
      if (size != settings_.paper) {
        EjectPage();
        settings_.paper = size;
        ResetPage();
        SelectFont();
      }
      return;
    }
    default:
      break;
  }
  NoteSequence("not acted on");
}

void PclInterpreter::DoCursor(char group, char parameter, const Value& value) {
  const double v = value.number;
  const double width = page_.logical_width;
  auto move_x = [&](double distance) {
    x_ = std::clamp(value.sign ? x_ + distance : distance, 0.0, width);
  };
  // Vertical positions count from the top margin, where PCL's coordinates start.
  auto move_y = [&](double distance, double origin) {
    y_ = std::clamp(value.sign ? y_ + distance : origin + distance, 0.0, page_.logical_height);
  };
  switch (group) {
    case 'a':
      switch (parameter) {
        case 'L': {
          const double margin = std::max(0.0, v) * ColumnWidth();
          if (margin >= right_margin_) break;
          left_margin_ = margin;
          if (x_ < margin) x_ = margin;
          return;
        }
        case 'M': {
          const double margin = std::min((std::max(0.0, v) + 1) * ColumnWidth(), width);
          if (margin <= left_margin_) break;
          right_margin_ = margin;
          return;
        }
        case 'C':
          return move_x(v * hmi_);
        case 'H':
          return move_x(v);
        case 'R':
          return move_y(v * vmi_, FirstBaseline());
        case 'V':
          return move_y(v, top_margin_);
        default:
          break;
      }
      break;
    case 'p':
      if (parameter == 'X') return move_x(v * unit_);
      if (parameter == 'Y') return move_y(v * unit_, top_margin_);
      break;
    case 'k':
      if (parameter == 'H' && v >= 0) {
        hmi_ = v * 6;  // 1/120 inch
        return;
      }
      if (parameter == 'G' && v >= 0 && v <= 3 && v == std::floor(v)) {
        line_termination_ = static_cast<int>(v);
        return;
      }
      break;
    case 's':
      if (parameter == 'C' && (v == 0 || v == 1)) {
        wrap_ = v == 0;
        return;
      }
      break;
    case 'u':
      if (parameter == 'D' && v >= 1 && v <= 7200) {
        unit_ = kInch / std::floor(v);
        return;
      }
      break;
    default:
      break;
  }
  NoteSequence("not acted on");
}

void PclInterpreter::PushOrPopCursor(bool push) {
  if (push) {
    if (cursor_stack_.size() < kCursorStackDepth) cursor_stack_.push_back({x_, y_});
    return;
  }
  if (cursor_stack_.empty()) return;
  // A position pushed on a larger page lands on this one's edge.
  x_ = std::clamp(cursor_stack_.back().first, 0.0, page_.logical_width);
  y_ = std::clamp(cursor_stack_.back().second, 0.0, page_.logical_height);
  cursor_stack_.pop_back();
}

void PclInterpreter::DoFont(char parameter, const Value& value) {
  const double v = value.number;
  switch (parameter) {
    case 'P':
      if (v != 0 && v != 1) break;
      proportional_ = v == 1;
      SelectFont();
      return;
    case 'H':
      if (v <= 0) break;
      pitch_ = std::max(v, 0.1);
      SelectFont();
      return;
    case 'V':
      if (v < 0.25 || v > 999.75) break;
      height_ = v;
      SelectFont();
      return;
    case 'T':
      if (v < 0 || v != std::floor(v)) break;
      typeface_ = static_cast<int>(v);
      SelectFont();
      return;
    case 'S':
    case 'B':
      if (v == 0) return;
      NoteSequence(parameter == 'S' ? "style: drawn upright" : "stroke weight: drawn medium");
      return;
    default:
      break;
  }
  NoteSequence("not acted on");
}

void PclInterpreter::DoSymbolSet(char parameter, const Value& value) {
  const int v = static_cast<int>(value.number);
  if (parameter == 'U' && v == 10) {
    symbol_set_ = PclSymbolSet::kPc8;
  } else if (parameter == 'U' && v == 8) {
    symbol_set_ = PclSymbolSet::kRoman8;
  } else if (parameter == 'N' && v == 0) {
    symbol_set_ = PclSymbolSet::kLatin1;
  } else {
    NoteSequence("symbol set not known; the one before stays");
    return;
  }
  EndRun();
}

void PclInterpreter::PrintChar(std::uint8_t byte) {
  PrintCharacter(SymbolSetChar(symbol_set_, byte));
}

void PclInterpreter::PrintCharacter(char32_t ch) {
  if (ch == 0) return;
  const bool blank = ch == U' ' || ch == 0xA0;
  const double em = font_.size * 10;
  const double advance =
      font_.face == PclFace::kCourier || blank ? hmi_ : metrics_->AdvanceEm(font_.face, ch) * em;
  if (wrap_ && x_ + advance > right_margin_ && x_ > left_margin_) {
    CarriageReturn();
    LineFeed();
  }
  last_advance_ = advance;
  // Without wrap a character that would not end by the right margin is not printed at all.
  const bool margin_is_edge = right_margin_ >= page_.logical_width - kEdgeSlack;
  if (x_ < 0 || x_ >= page_.logical_width ||
      (!wrap_ && x_ + advance > right_margin_ + kEdgeSlack)) {
    if (!blank) page_.text_cut = true;
    if (!clip_noted_ && !blank) {
      clip_noted_ = true;
      Note(margin_is_edge ? "text past the right edge of the logical page is not printed"
                          : "text past the right margin is not printed");
    }
    x_ = std::min(x_ + advance, kFarOff);
    EndRun();
    return;
  }
  if (!run_open_) {
    if (blank) {
      x_ = std::min(x_ + advance, kFarOff);
      return;
    }
    if (!typeface_checked_) {
      typeface_checked_ = true;
      const int asked = font_.typeface;
      const bool fits = font_.face == PclFace::kCgTimes ? asked == 4101 : asked == 3;
      if (!fits) {
        Note("typeface " + std::to_string(asked) + ": " + FaceName(font_.face) +
             " stands in, as the spacing asks");
      }
    }
    TextRun run;
    run.x = x_;
    run.y = y_;
    run.font = font_;
    page_.runs.push_back(std::move(run));
    run_open_ = true;
  }
  TextRun& run = page_.runs.back();
  run.chars.push_back(ch);
  run.char_x.push_back(x_);
  AppendUtf8(ch, run.text);
  x_ = std::min(x_ + advance, kFarOff);
  run.end_x = x_;
  if (!blank) page_marked_ = true;
}

void PclInterpreter::CarriageReturn() {
  EndRun();
  x_ = left_margin_;
}

void PclInterpreter::LineFeed() {
  EndRun();
  y_ = std::min(y_ + vmi_, kFarOff);
  const bool past =
      perforation_skip_ ? y_ > BottomBaseline() + 0.001 : y_ > page_.logical_height + 0.001;
  if (past) {
    EjectPage();
  }
}

// The next page goes on in the same column.
void PclInterpreter::FormFeed() {
  const double x = x_;
  EjectPage();
  x_ = x;
}

void PclInterpreter::HorizontalTab() {
  EndRun();
  const double stop = 8 * hmi_;
  if (stop <= 0) return;
  const double from = std::max(0.0, x_ - left_margin_);
  x_ = std::min(left_margin_ + (std::floor(from / stop + 1e-9) + 1) * stop, kFarOff);
}

void PclInterpreter::Backspace() {
  EndRun();
  x_ = std::max(std::min(x_, left_margin_), x_ - last_advance_);
}

void PclInterpreter::Reset() {
  orientation_ = PclOrientation::kPortrait;
  proportional_ = false;
  typeface_ = 3;
  height_ = 12;
  pitch_ = 10;
  symbol_set_ = settings_.symbol_set;
  vmi_ = kDefaultVmi;
  registration_width_ = 0;
  registration_length_ = 0;
  settings_.paper = default_paper_;
  perforation_skip_ = true;
  wrap_ = false;
  line_termination_ = 0;
  unit_ = kInch / 300;
  in_hpgl_ = false;
  after_uel_ = false;
  in_pjl_line_ = false;
  cursor_stack_.clear();
  ResetPage();
  SelectFont();
  last_advance_ = 0;
}

void PclInterpreter::ResetPage() {
  const PaperSize& paper = *settings_.paper;
  const PaperSize& envelope = settings_.envelope ? *settings_.envelope : paper;
  PclPage page;
  page.orientation = orientation_;
  if (IsLandscape(orientation_)) {
    page.page_width = paper.length;
    page.page_height = paper.width;
    page.logical_left = kLandscapeOffset;
    page.logical_width = paper.length - 2 * kLandscapeOffset;
  } else {
    page.page_width = paper.width;
    page.page_height = paper.length;
    page.logical_left = kPortraitOffset;
    page.logical_width = paper.width - 2 * kPortraitOffset;
  }
  page.logical_top = 0;
  page.logical_height = page.page_height;
  const ViewShift shift =
      ShiftOfRegistration({registration_width_, registration_length_}, orientation_);
  page.logical_left += shift.right;
  page.logical_top += shift.down;
  // The place follows the page: a job that selects the envelope's size lays the page on it.
  const EnvelopePlace place = PlaceOfEnvelope(paper, envelope, settings_.feed, orientation_);
  page.envelope_left = place.left;
  page.envelope_top = place.top;
  page.envelope_width = place.width;
  page.envelope_height = place.height;
  page_ = std::move(page);
  page_marked_ = false;
  run_open_ = false;
  clip_noted_ = false;

  top_margin_ = page_.logical_height < kHalfInch ? 0 : kHalfInch;
  text_length_ = DefaultTextLength();
  left_margin_ = 0;
  right_margin_ = page_.logical_width;
  x_ = 0;
  y_ = FirstBaseline();
}

void PclInterpreter::ResetPagePlace() {
  const ViewShift shift =
      ShiftOfRegistration({registration_width_, registration_length_}, orientation_);
  page_.logical_left =
      (IsLandscape(orientation_) ? kLandscapeOffset : kPortraitOffset) + shift.right;
  page_.logical_top = shift.down;
}

void PclInterpreter::SelectFont() {
  EndRun();
  font_.face = proportional_ ? PclFace::kCgTimes : PclFace::kCourier;
  font_.typeface = typeface_;
  font_.pitch = pitch_;
  // A fixed face is sized by its pitch: Courier's characters are 0.6 em wide.
  font_.size = proportional_ ? height_ : 120 / pitch_;
  hmi_ = proportional_ ? metrics_->AdvanceEm(font_.face, U' ') * font_.size * 10 : kInch / pitch_;
  typeface_checked_ = false;
}

void PclInterpreter::EjectPage() {
  EndRun();
  if (page_marked_) {
    PclPage next = page_;
    next.runs.clear();
    next.text_cut = false;
    job_.pages.push_back(std::move(page_));
    page_ = std::move(next);
  } else {
    page_.runs.clear();
    page_.text_cut = false;
  }
  page_marked_ = false;
  clip_noted_ = false;
  x_ = left_margin_;
  y_ = FirstBaseline();
}

void PclInterpreter::EndJob(bool cut_off) {
  EjectPage();
  if (notes_left_out_ > 0) {
    job_.notes.push_back({offset_, std::to_string(notes_left_out_) + " more notes left out"});
    notes_left_out_ = 0;
  }
  if (!job_.pages.empty() || !job_.notes.empty() || pages_taken_) {
    job_.cut_off = cut_off;
    done_.push_back(std::move(job_));
  }
  job_ = PclJob{};
  pages_taken_ = false;
}

// The lines between the top margin and 1/2 inch above the bottom of the logical page.
int PclInterpreter::DefaultTextLength() const {
  if (vmi_ <= 0) return 0;
  return static_cast<int>(
      std::floor(std::max(0.0, page_.logical_height - top_margin_ - kHalfInch) / vmi_));
}

double PclInterpreter::FirstBaseline() const {
  return top_margin_ + 0.75 * vmi_;
}

double PclInterpreter::BottomBaseline() const {
  return FirstBaseline() + std::max(0, text_length_ - 1) * vmi_;
}

double PclInterpreter::ColumnWidth() const {
  return settings_.column_width == PclColumnWidth::kFontHmi ? hmi_ : kCourier10Hmi;
}

void PclInterpreter::Note(std::string text) {
  if (job_.notes.size() >= kMaxNotes) {
    ++notes_left_out_;
    return;
  }
  job_.notes.push_back({at_text_ ? offset_ : seq_start_, std::move(text)});
}

void PclInterpreter::NoteSequence(const char* what) {
  if (job_.notes.size() >= kMaxNotes) {
    ++notes_left_out_;
    return;
  }
  job_.notes.push_back({seq_start_, SequenceText() + ": " + what});
}

std::string PclInterpreter::SequenceText() const {
  std::string out = "ESC ";
  for (std::size_t i = 1; i < seq_bytes_.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(seq_bytes_[i]);
    if (byte > 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      out.append(1, '<').append(Hex(byte)).append(1, '>');
    }
  }
  return out;
}

}  // namespace tavex
