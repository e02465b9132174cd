#include "mailing/label_sheets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "console/base/whole_files.h"
#include "mailing/glabels_templates.h"

namespace tavex {

namespace {

constexpr double kIn = 720;
constexpr double kMm = 720 / 25.4;

LabelSheet Sheet(const char* name, const char* description, bool a4, double unit, double width,
                 double height, int columns, int rows, double left, double top, double pitch_x,
                 double pitch_y) {
  LabelSheet s;
  s.name = name;
  s.description = description;
  s.paper = a4 ? "a4" : "letter";
  s.paper_width = a4 ? 210 * kMm : 8.5 * kIn;
  s.paper_height = a4 ? 297 * kMm : 11 * kIn;
  s.label_width = width * unit;
  s.label_height = height * unit;
  s.grids = {{columns, rows, left * unit, top * unit, pitch_x * unit, pitch_y * unit}};
  s.source = "built in";
  return s;
}

// Letters and digits only, lower-cased: how names are compared.
std::string Folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

std::string ProductCode(const std::string& name) {
  const auto blank = name.rfind(' ');
  return Folded(blank == std::string::npos ? name : name.substr(blank + 1));
}

std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string ReadSmallFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return bytes;
  if (ReadAll(fd, bytes, kMaxTemplateFileBytes) != 0) bytes.clear();
  close(fd);
  return bytes;
}

std::string Inches(double decipoints) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", decipoints / kIn);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string Millimetres(double decipoints) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", decipoints / kMm);
  std::string s = text;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

}  // namespace

int LabelSheet::Count() const {
  int n = 0;
  for (const LabelGrid& g : grids) n += g.columns * g.rows;
  return n;
}

LabelPlace PlaceOfLabel(const LabelSheet& sheet, int n) {
  for (const LabelGrid& g : sheet.grids) {
    if (n < g.columns * g.rows) {
      return {g.left + (n % g.columns) * g.pitch_x, g.top + (n / g.columns) * g.pitch_y};
    }
    n -= g.columns * g.rows;
  }
  return {};
}

// The makers' figures for each sheet: the label's size and count as printed on the pack, the
// margins and pitch of the maker's published template (Avery for the US sheets, Avery UK
// for the L sheets, Avery Zweckform for 3422, 3475 and 3490). Where glabels-data differs,
// the maker's own figure is kept: it puts Avery 5160 at 5/32 in with a pitch of 2 25/32 in,
// Avery's sheet says 3/16 in and 2 3/4 in.
std::vector<LabelSheet> BuiltInSheets() {
  return {
      Sheet("Avery 5160", "Address labels", false, kIn, 2.625, 1, 3, 10, 0.1875, 0.5, 2.75, 1),
      Sheet("Avery 5161", "Address labels", false, kIn, 4, 1, 2, 10, 0.15625, 0.5, 4.1875, 1),
      Sheet("Avery 5162", "Address labels", false, kIn, 4, 4.0 / 3, 2, 7, 0.15625, 5.0 / 6, 4.1875,
            4.0 / 3),
      Sheet("Avery 5163", "Shipping labels", false, kIn, 4, 2, 2, 5, 0.15625, 0.5, 4.1875, 2),
      Sheet("Avery 5164", "Shipping labels", false, kIn, 4, 10.0 / 3, 2, 3, 0.15625, 0.5, 4.1875,
            10.0 / 3),
      Sheet("Avery 5167", "Return address labels", false, kIn, 1.75, 0.5, 4, 20, 0.28125, 0.5,
            2.0625, 0.5),
      Sheet("Avery 8160", "Address labels (inkjet)", false, kIn, 2.625, 1, 3, 10, 0.1875, 0.5, 2.75,
            1),
      Sheet("Avery L7160", "Address labels", true, kMm, 63.5, 38.1, 3, 7, 7.25, 15.15, 66, 38.1),
      Sheet("Avery L7161", "Address labels", true, kMm, 63.5, 46.6, 3, 6, 7.25, 8.7, 66, 46.6),
      Sheet("Avery L7162", "Address labels", true, kMm, 99.1, 33.9, 2, 8, 4.65, 12.9, 101.6, 33.9),
      Sheet("Avery L7163", "Address labels", true, kMm, 99.1, 38.1, 2, 7, 4.65, 15.15, 101.6, 38.1),
      Sheet("Avery L7173", "Shipping labels", true, kMm, 99.1, 57, 2, 5, 4.65, 6, 101.6, 57),
      Sheet("Avery L7651", "Mini address labels", true, kMm, 38.1, 21.2, 5, 13, 4.75, 10.7, 40.6,
            21.2),
      Sheet("Avery 3422", "Address labels", true, kMm, 70, 35, 3, 8, 0, 8.5, 70, 35),
      Sheet("Avery 3475", "Address labels", true, kMm, 70, 36, 3, 8, 0, 4.5, 70, 36),
      Sheet("Avery 3490", "Address labels", true, kMm, 70, 36, 3, 8, 0, 4.5, 70, 36),
  };
}

std::vector<LabelSheet> KnownSheets(const std::string& templates_folder) {
  std::vector<LabelSheet> sheets = BuiltInSheets();
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(templates_folder, ec)) return sheets;
  PaperTable papers;
  try {
    papers = ReadPaperSizes(ReadSmallFile(templates_folder + "/paper-sizes.xml"));
  } catch (const TemplateError&) {
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(templates_folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("-templates.xml")) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> taken;
  for (const LabelSheet& s : sheets) taken.push_back(Folded(s.name));
  for (const std::string& file : files) {
    try {
      for (LabelSheet& s : ReadTemplates(ReadSmallFile(file), papers, file)) {
        const std::string key = Folded(s.name);
        if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
        taken.push_back(key);
        sheets.push_back(std::move(s));
      }
    } catch (const TemplateError&) {
      // A file that is not well formed is left out; the others still count.
    }
  }
  return sheets;
}

const LabelSheet* FindSheet(const std::vector<LabelSheet>& sheets, std::string_view name) {
  const std::string wanted = Folded(name);
  if (wanted.empty()) return nullptr;
  for (const LabelSheet& s : sheets) {
    if (Folded(s.name) == wanted) return &s;
  }
  const LabelSheet* found = nullptr;
  for (const LabelSheet& s : sheets) {
    if (ProductCode(s.name) != wanted) continue;
    // The built-in sheet wins over a template of another brand with the same code.
    if (found && found->source != "built in") return nullptr;
    if (!found) found = &s;
  }
  return found;
}

std::vector<std::string> NearestSheets(const std::vector<LabelSheet>& sheets, std::string_view name,
                                       std::size_t most) {
  const std::string wanted = Folded(name);
  std::vector<std::pair<std::size_t, const LabelSheet*>> ranked;
  for (const LabelSheet& s : sheets) {
    ranked.push_back(
        {std::min(Distance(wanted, Folded(s.name)), Distance(wanted, ProductCode(s.name))), &s});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ranked.size() && names.size() < most; ++i) {
    names.push_back(ranked[i].second->name);
  }
  return names;
}

std::string DescribeSheet(const LabelSheet& s) {
  std::string words = s.name + "  " + s.description + ", " + std::to_string(s.Count()) + " a sheet";
  if (s.grids.size() == 1) {
    words +=
        " (" + std::to_string(s.grids[0].columns) + " x " + std::to_string(s.grids[0].rows) + ")";
  }
  const bool metric =
      s.paper != "letter" && std::fabs(s.paper_width - 8.5 * kIn) > 1;  // A4 and the rest in mm
  words += ", " + (metric ? Millimetres(s.label_width) + " x " + Millimetres(s.label_height) + " mm"
                          : Inches(s.label_width) + " x " + Inches(s.label_height) + " in");
  words += s.paper == "letter" ? ", Letter"
           : s.paper == "a4"
               ? ", A4"
               : ", " + (metric ? Millimetres(s.paper_width) + " x " + Millimetres(s.paper_height) +
                                      " mm"
                                : Inches(s.paper_width) + " x " + Inches(s.paper_height) + " in");
  return words;
}

}  // namespace tavex
