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

// "Paper: ..." for where the settings put the envelope.
std::string PaperText(const PclSettings& settings);

// The column rule and the paper in one short line, for a screen: "Columns count the face's HMI
// (its blank); the page is the envelope."
std::string ShortAssumptionsText(const PclSettings& settings);

// The fonts of a page's text, in order of first use.
std::vector<PclFont> FontsOfPage(const PclPage& page);

// A font for people: "CG Times 12 point", "Courier 10 pitch".
std::string FontText(const PclFont& font);

// Lines about a page, the index-th of its job (from 0), last when the job ends with it: what
// did not fit, and that the job takes more than one envelope. Empty when there is nothing to
// say.
std::vector<std::string> PageNotes(const PclPage& page, std::size_t index, bool last);

}  // namespace tavex
