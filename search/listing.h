// Choice F: every record of names.dat, six to a page, two side by side.
#pragma once

namespace tavex {

// Reads RecordTotal records from the freshly opened names file, then shows the pages. Returns
// with the screen cleared.
void ShowFullListing();

}  // namespace tavex
