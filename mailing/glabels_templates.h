// The label templates of glabels-data, read with libexpat: each <Template> of a file becomes a
// sheet (its first label shape and every <Layout> of it); an "equiv" template is its brand's
// other part under a second name.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mailing/label_sheets.h"

namespace tavex {

class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Paper ids ("A4", "US-Letter") to their width and height in decipoints.
using PaperTable = std::map<std::string, std::pair<double, double>>;

// paper-sizes.xml; TemplateError for XML that is not well formed.
PaperTable ReadPaperSizes(std::string_view xml);

// One templates file. Templates whose paper, shape or layout cannot be read are left out;
// TemplateError for XML that is not well formed. `source` names the file in the sheets.
std::vector<LabelSheet> ReadTemplates(std::string_view xml, const PaperTable& papers,
                                      const std::string& source);

// A length as the templates write it: "2.625in", "99.1mm", "1cm", "12pt", "1pc", or points.
// false when it is none of these.
bool ParseTemplateLength(std::string_view text, double& decipoints);

// Larger files are not read: glabels-data's largest is a few hundred KiB.
inline constexpr std::size_t kMaxTemplateFileBytes = 8u << 20;

}  // namespace tavex
