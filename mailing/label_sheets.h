// Sheets of address labels: rows and columns of labels of one size on Letter or A4, the common
// ones built in and the label database of glabels-data read when it is installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavex {

// A grid of labels on the sheet, in decipoints from the sheet's top left corner.
struct LabelGrid {
  int columns = 1;
  int rows = 1;
  double left = 0;  // the first label's corner
  double top = 0;
  double pitch_x = 0;  // from one label's left edge to the next one's
  double pitch_y = 0;
};

struct LabelSheet {
  std::string name;         // "Avery 5160"
  std::string description;  // "Address labels"
  std::string paper;        // "letter", "a4", or "" for a size of its own
  double paper_width = 0;   // decipoints, portrait
  double paper_height = 0;
  double label_width = 0;
  double label_height = 0;
  std::vector<LabelGrid> grids;  // labels are counted grid by grid, row by row
  std::string source;            // "built in", or the template file

  int Count() const;
};

// Where label n (0-based, n < Count()) has its top left corner, in decipoints.
struct LabelPlace {
  double x = 0;
  double y = 0;
};
LabelPlace PlaceOfLabel(const LabelSheet& sheet, int n);

std::vector<LabelSheet> BuiltInSheets();

// Where Debian's glabels-data keeps its templates.
inline constexpr const char* kGlabelsTemplates = "/usr/share/libglabels-3.0/templates";

// The built-in sheets, then every template of `templates_folder` (when there is one) whose
// name no built-in sheet has. Files that cannot be read are left out.
std::vector<LabelSheet> KnownSheets(const std::string& templates_folder = kGlabelsTemplates);

// The sheet of that name: the same letters and digits, without regard to case, blanks or
// hyphens ("avery5160", "Avery 5160"); a bare product code ("5160", "L7163") when only one
// sheet has it. nullptr when none.
const LabelSheet* FindSheet(const std::vector<LabelSheet>& sheets, std::string_view name);

// The few names nearest to `name`, nearest first, for "did you mean".
std::vector<std::string> NearestSheets(const std::vector<LabelSheet>& sheets, std::string_view name,
                                       std::size_t most = 3);

// "Avery 5160  Address labels, 30 a sheet (3 x 10), 2.63 x 1 in, Letter"
std::string DescribeSheet(const LabelSheet& sheet);

}  // namespace tavex
