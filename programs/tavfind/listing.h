// Choice F: every record of names.dat, six to a page, two side by side.
#pragma once

#include "programs/tavfind/state.h"

namespace tavex {

// Reads the session's record_total records from the freshly opened names file, then shows the
// pages. Returns with the screen cleared.
void ShowFullListing(FindSession& session);

}  // namespace tavex
