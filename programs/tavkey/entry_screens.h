// TAVKEY's screens: the choices, adding a name, changing or removing one, and printing an
// envelope for one, in TAVFIND's look.
#pragma once

#include <string>

#include "console/base/text.h"
#include "names/record.h"
#include "programs/tavkey/names_check.h"

namespace tavex {

// The program's body: the choices until the user returns to the menu, then EndProgram. The
// start-up check is taken from `ahead` when it holds one for the file as it is.
void RunEntry(NamesCheckedAhead* ahead = nullptr);

// The same in a given directory, returning instead of ending the program (for tests).
void RunEntrySession(const std::string& dir, NamesCheckedAhead* ahead = nullptr);

// Card A's layout (rows 8 to 12, column 5) with one field highlighted in 4 on 15; -1 for none.
void DrawRecordCard(const NameRecord& record, int highlighted);

}  // namespace tavex
