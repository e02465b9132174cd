// The main flow of TAVFIND: the category menu, the searches and the end-of-data question.
#pragma once

#include "programs/tavfind/state.h"

namespace tavex {

// Start-up: the screen cleared and shown, then the lines of names.dat counted.
void StartTavfind(FindSession& session);
// Start-up, then search passes until the user answers N. `ahead`: names.dat's lines counted
// while the terminal was set up, taken when the file is unchanged.
void RunTavfind(LinesCountedAhead* ahead = nullptr);

// One pass: the menu, one key, then a search, the listing or the improper-choice notice.
// Returns when the next pass is to begin; ends the program on N.
void SearchPass(FindSession& session);

}  // namespace tavex
