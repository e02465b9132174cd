// The editing rules of the line reader as plain data: a buffer, an edit position and a mode,
// changed one key at a time. Drawing is the caller's business; each key reports the first
// byte whose cell must be redrawn so the caller repaints only from there.
#pragma once

#include <cstddef>

#include "console/base/text.h"
#include "console/keys/keys.h"

namespace tavex {

enum class EditMode { kOvertype, kInsert };

enum class EditResult {
  kContinue,         // keep reading keys (the buffer, position or mode may have changed)
  kAccepted,         // Enter
  kBreak,            // Ctrl+C or Ctrl+Break; the position is already at the end
  kBeep,             // refused or meaningless key; the buffer did not change
  kToggleKeyLabels,  // Ctrl+T: the key-label line is to be switched
  kLeaveRequested,   // Esc on an empty line (only when the editor was asked to report it)
};

struct EditOutcome {
  static constexpr std::size_t kUnchanged = static_cast<std::size_t>(-1);
  EditResult result = EditResult::kContinue;
  // First index whose byte changed, kUnchanged when the buffer is the same.
  std::size_t changed_from = kUnchanged;
  // Length before the key: cells from the new length up to here must be blanked.
  std::size_t old_length = 0;
};

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;

  // The edit position starts at the end of `initial`. `capacity` below kMaxLength narrows
  // the line (a reply that has no room to wrap). A longer `initial` is kept whole; it only
  // refuses to grow.
  explicit LineEditor(Text initial = {}, std::size_t capacity = kMaxLength,
                      bool report_leave = false);

  EditOutcome Apply(Key key);

  const Text& Buffer() const { return buffer_; }
  std::size_t Position() const { return position_; }
  EditMode Mode() const { return mode_; }

 private:
  EditOutcome PutBytes(std::uint8_t byte, std::size_t count);
  EditOutcome ApplyChar(std::uint8_t ch);
  EditOutcome ApplyScan(std::uint8_t scan);
  EditOutcome DeleteAt(std::size_t index);
  EditOutcome Truncate(std::size_t length);
  EditOutcome MoveTo(std::size_t position);
  EditOutcome Right();
  EditOutcome Unchanged(EditResult result = EditResult::kContinue) const;

  Text buffer_;
  std::size_t position_ = 0;
  std::size_t capacity_;
  bool report_leave_;
  EditMode mode_ = EditMode::kOvertype;
};

// A typed reply read as one item: leading blanks, tabs and line feeds skipped; a quoted item
// runs to the next quote, an unquoted one to the first comma, less its trailing spaces.
// False when anything but blanks follows the item; `item` is then not to be used.
bool ParseReply(const Text& reply, Text& item);

}  // namespace tavex
