// What a picture of a job takes for granted that a printer may do otherwise, in words for
// people: the face, the column rule, the paper, and what did not fit. The picture's caption,
// tavex-envelope --notes and TAVKEY's screens all say it in these words.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pcl/page.h"
#include "pcl/settings.h"

namespace tavex {

// "Columns of ESC & a # L: ..." for the rule the settings draw by.
std::string ColumnRuleText(PclColumnWidth rule);

// "Paper: ..." for the page a job's page was laid on and where the envelope lay on it (the
// feed as the settings say): the envelope as the page, with how far a printer left at Letter
// would move the address; or the larger page, and how far the address moved on the envelope.
std::string PaperText(const PclSettings& settings, const PclPage& page);

// The column rule and the paper in one line of at most 71 characters, for a screen: "Columns
// count the face's HMI (its blank); the page is the envelope."
std::string ShortAssumptionsText(const PclSettings& settings, const PclPage& page);

// The fonts of a page's text, in order of first use.
std::vector<PclFont> FontsOfPage(const PclPage& page);

// A font for people: "CG Times 12 point", "Courier 10 pitch".
std::string FontText(const PclFont& font);

// Lines about a page, the index-th of its job (from 0), last when the job ends with it: what
// did not fit (past the right margin, or off the envelope on a larger page), and that the job
// takes more than one envelope. Empty when there is nothing to say.
std::vector<std::string> PageNotes(const PclPage& page, std::size_t index, bool last);

}  // namespace tavex
