// The words of a PDF as poppler's pdftotext -bbox places them, for the tests that check where
// a drawing put its text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "console/testing/command_output.h"

namespace tavex::testing {

// Its box in points from the page's top left corner.
struct PdfWord {
  double x_min, y_min, x_max, y_max;
  std::string text;
};

// Each page's words in reading order.
inline std::vector<std::vector<PdfWord>> PdfWordsOfPages(const std::filesystem::path& pdf) {
  const std::string html = CommandOutput("pdftotext -bbox '" + pdf.string() + "' - 2>&1");
  std::vector<std::vector<PdfWord>> pages;
  const std::regex page_re(
      "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
      "yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), page_re);
       it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m.str(0) == "<page ") {
      pages.emplace_back();
      continue;
    }
    pages.back().push_back({std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3)),
                            std::stod(m.str(4)), m.str(5)});
  }
  return pages;
}

// Checks that the PDF is one page on which `word` (its last time) begins `left` points, within
// `within`, from the page's left edge, and whose words hold `caption`; a failure shows them.
inline void ExpectWordOnOnePage(const std::filesystem::path& pdf, std::string_view word,
                                double left, double within, std::string_view caption) {
  const auto pages = PdfWordsOfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  std::string text;
  double found = -1;
  for (const PdfWord& w : pages[0]) {
    if (w.text == word) found = w.x_min;
    text += w.text + " ";
  }
  EXPECT_NEAR(found, left, within) << text;
  EXPECT_NE(text.find(caption), std::string::npos) << text;
}

}  // namespace tavex::testing
