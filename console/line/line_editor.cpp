#include "console/line/line_editor.h"

#include <algorithm>
#include <utility>

namespace tavex {

namespace {

bool IsWordByte(std::uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Scan-coded keys that only sound the bell: a PC keyboard produces them, the editor has no
// use for them.
bool IsBeepingScan(std::uint8_t s) {
  using namespace scan;
  if (s == kCtrl2 || s == kShiftTab || s == kUp || s == kDown || s == kPgUp || s == kPgDn ||
      s == kRefusedCharacter) {
    return true;
  }
  if ((s >= 0x10 && s <= 0x19) || (s >= 0x1E && s <= 0x26) || (s >= 0x2C && s <= 0x32)) {
    return true;  // Alt+letter
  }
  if (s >= kShiftF1 && s <= kCtrlPrtSc) return true;  // Shift/Ctrl/Alt+F1-F10, Ctrl+PrtSc
  if (s >= kCtrlPgDn && s <= kCtrlPgUp) return true;  // Ctrl+PgDn ... Ctrl+PgUp
  if (s >= kShiftF11 && s <= kAltF12) return true;    // Shift/Ctrl/Alt+F11, F12
  return false;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

LineEditor::LineEditor(Text initial, std::size_t capacity, bool report_leave)
    : buffer_(std::move(initial)),
      position_(buffer_.size()),
      capacity_(std::min(capacity, kMaxLength)),
      report_leave_(report_leave) {}

EditOutcome LineEditor::Unchanged(EditResult result) const {
  return EditOutcome{result, EditOutcome::kUnchanged, buffer_.size()};
}

EditOutcome LineEditor::Apply(Key key) {
  return key.ch != 0 ? ApplyChar(key.ch) : ApplyScan(key.scan);
}

EditOutcome LineEditor::ApplyChar(std::uint8_t ch) {
  switch (ch) {
    case 2:  // Ctrl+B
      return ApplyScan(scan::kCtrlLeft);
    case 3:  // Ctrl+C
      return ApplyScan(scan::kBreak);
    case 5:  // Ctrl+E
      return ApplyScan(scan::kCtrlEnd);
    case 6:  // Ctrl+F
      return ApplyScan(scan::kCtrlRight);
    case 7:   // Ctrl+G
    case 12:  // Ctrl+L
    case 30:  // Ctrl+^
    case 31:  // Ctrl+_
      return Unchanged(EditResult::kBeep);
    case 8:  // Backspace
      if (buffer_.empty()) return Unchanged();
      if (position_ == 0) return DeleteAt(0);
      --position_;
      return DeleteAt(position_);
    case 9:  // Tab
      return PutBytes(' ', 8 - position_ % 8);
    case 10:  // Ctrl+J
      mode_ = EditMode::kOvertype;
      return Unchanged();
    case 11:  // Ctrl+K
      return ApplyScan(scan::kHome);
    case 13:  // Enter
      mode_ = EditMode::kOvertype;
      return Unchanged(EditResult::kAccepted);
    case 14:  // Ctrl+N
      return ApplyScan(scan::kEnd);
    case 18:  // Ctrl+R
      return ApplyScan(scan::kIns);
    case 20:  // Ctrl+T
      return Unchanged(EditResult::kToggleKeyLabels);
    case 21:  // Ctrl+U
    case 27:  // Esc
      mode_ = EditMode::kOvertype;
      if (report_leave_ && buffer_.empty()) return Unchanged(EditResult::kLeaveRequested);
      position_ = 0;
      return Truncate(0);
    case 28:  // Ctrl+backslash
      return ApplyScan(scan::kRight);
    case 29:  // Ctrl+]
      return ApplyScan(scan::kLeft);
    default:  // printable, 127, 128-255, and Ctrl+A D O P Q S V W X Y Z
      return PutBytes(ch, 1);
  }
}

EditOutcome LineEditor::ApplyScan(std::uint8_t s) {
  switch (s) {
    case scan::kBreak:
      mode_ = EditMode::kOvertype;
      position_ = buffer_.size();
      return Unchanged(EditResult::kBreak);
    case scan::kLeft:
      return MoveTo(position_ > 0 ? position_ - 1 : 0);
    case scan::kRight:
      return Right();
    case scan::kHome:
      return MoveTo(0);
    case scan::kEnd:
      return MoveTo(buffer_.size());
    case scan::kCtrlLeft: {
      std::size_t i = position_;
      while (i > 0 && !IsWordByte(buffer_[i - 1])) --i;
      while (i > 0 && IsWordByte(buffer_[i - 1])) --i;
      return MoveTo(i);
    }
    case scan::kCtrlRight: {
      std::size_t i = position_;
      while (i < buffer_.size() && IsWordByte(buffer_[i])) ++i;
      while (i < buffer_.size() && !IsWordByte(buffer_[i])) ++i;
      return MoveTo(i);
    }
    case scan::kCtrlEnd:
      mode_ = EditMode::kOvertype;
      return Truncate(position_);
    case scan::kIns:
      mode_ = mode_ == EditMode::kOvertype ? EditMode::kInsert : EditMode::kOvertype;
      return Unchanged();
    case scan::kDel:
      if (position_ == buffer_.size()) return Unchanged();
      return DeleteAt(position_);
    default:
      if ((s >= scan::kF1 && s < scan::kF1 + 10) || s == scan::kF11 || s == scan::kF12) {
        return Unchanged();
      }
      return Unchanged(IsBeepingScan(s) ? EditResult::kBeep : EditResult::kContinue);
  }
}

EditOutcome LineEditor::MoveTo(std::size_t position) {
  mode_ = EditMode::kOvertype;
  position_ = position;
  return Unchanged();
}

EditOutcome LineEditor::Right() {
  mode_ = EditMode::kOvertype;
  if (position_ < buffer_.size()) {
    ++position_;
    return Unchanged();
  }
  return PutBytes(' ', 1);
}

EditOutcome LineEditor::PutBytes(std::uint8_t byte, std::size_t count) {
  const std::size_t old_length = buffer_.size();
  const std::size_t new_length =
      mode_ == EditMode::kInsert ? old_length + count : std::max(old_length, position_ + count);
  if (new_length > old_length && new_length > capacity_) return Unchanged(EditResult::kBeep);
  const std::size_t from = position_;
  if (mode_ == EditMode::kInsert) {
    buffer_.insert(from, count, static_cast<char>(byte));
  } else {
    buffer_.resize(new_length);
    std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(from), count,
                static_cast<char>(byte));
  }
  position_ += count;
  return EditOutcome{EditResult::kContinue, from, old_length};
}

EditOutcome LineEditor::DeleteAt(std::size_t index) {
  const std::size_t old_length = buffer_.size();
  buffer_.erase(index, 1);
  return EditOutcome{EditResult::kContinue, index, old_length};
}

EditOutcome LineEditor::Truncate(std::size_t length) {
  const std::size_t old_length = buffer_.size();
  if (length >= old_length) return Unchanged();
  buffer_.resize(length);
  return EditOutcome{EditResult::kContinue, length, old_length};
}

bool ParseReply(const Text& reply, Text& item) {
  std::size_t i = 0;
  while (i < reply.size() && IsBlank(reply[i])) ++i;
  if (i < reply.size() && reply[i] == '"') {
    const std::size_t close = reply.find('"', i + 1);
    if (close == Text::npos) {
      item = reply.substr(i + 1);
      return true;
    }
    item = reply.substr(i + 1, close - i - 1);
    return std::all_of(reply.begin() + static_cast<std::ptrdiff_t>(close) + 1, reply.end(),
                       IsBlank);
  }
  const std::size_t comma = reply.find(',', i);
  item = reply.substr(i, comma == Text::npos ? Text::npos : comma - i);
  while (!item.empty() && item.back() == ' ') item.pop_back();
  return comma == Text::npos;
}

}  // namespace tavex
