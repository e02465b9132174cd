#include "programs/tavkey/screen_rows.h"

#include "console/core/console.h"

namespace tavex {

void WriteAt(int row, int column, const Text& text) {
  SetCursor(row, column);
  WriteLine(text);
}

void ClearAlert() {
  SetColors(15, 0);
  WriteAt(kAlertRow, kAlertColumn, Text(Screen::kCols - kAlertColumn + 1, ' '));
}

void ShowAlert(const Text& text, std::size_t width) {
  Beep();
  ClearAlert();  // a shorter alert must not leave the tail of a longer one
  SetCursor(kAlertRow, kAlertColumn);
  SetColors(15, 4);
  WriteLine(("   " + text + "   ").substr(0, width));
  SetColors(15, 0);
}

}  // namespace tavex
