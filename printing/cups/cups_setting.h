// What a "cups:" printer setting names: the queue (or the default destination) and the format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavex {

// How the job reaches the queue: as its own PCL bytes, or drawn as a PDF.
enum class CupsFormat { kAsk, kPcl, kPdf };

struct CupsSetting {
  std::string queue;  // empty: the default destination
  CupsFormat format = CupsFormat::kAsk;
};

// The text after "cups:": "QUEUE" or "" (the default), either optionally with "?format=pcl"
// or "?format=pdf". Nothing when the text is anything else.
std::optional<CupsSetting> ParseCupsSetting(std::string_view text);

}  // namespace tavex
