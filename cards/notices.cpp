#include "cards/notices.h"

#include "console/core/console.h"

namespace tavex {

void ShowImproperChoice() {
  Tone(500, 2);
  WriteLine("");
  WriteLine("IMPROPER CHOICE - TRY AGAIN!");
  WriteLine("     press any key to continue...");
  ReadKey();
}

void ShowEndOfDataQuestion() {
  SetColors(4, 15);
  Beep();
  SetCursor(23, 5);
  WriteLine(" END OF DATA - Do you wish to try another search ... (Y/N)? ");
}

void ShowPressYOrN() {
  SetCursor(22, 16);
  SetColors(15, 4);
  WriteLine(kPressYOrN);
}

}  // namespace tavex
