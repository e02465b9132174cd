#include "printing/cups/cups_setting.h"

namespace tavex {

namespace {

// What cupsd takes in a queue's name: printable ASCII but for a few, at most 127 bytes. ('@'
// names a queue on another server, which this target does not reach.)
constexpr std::size_t kLongestQueue = 127;

bool QueueNameChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return c != '#' && c != '/' && c != '?' && c != '@' && c != '\\' && c != '"' && c != '\'';
}

bool ValidQueue(std::string_view queue) {
  if (queue.size() > kLongestQueue) return false;
  for (const char c : queue) {
    if (!QueueNameChar(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<CupsSetting> ParseCupsSetting(std::string_view text) {
  CupsSetting setting;
  const auto mark = text.find('?');
  const std::string_view queue = text.substr(0, mark);
  if (!ValidQueue(queue)) return std::nullopt;
  setting.queue = std::string(queue);
  if (mark == std::string_view::npos) return setting;

  const std::string_view query = text.substr(mark + 1);
  if (query == "format=pcl") {
    setting.format = CupsFormat::kPcl;
  } else if (query == "format=pdf") {
    setting.format = CupsFormat::kPdf;
  } else {
    return std::nullopt;
  }
  return setting;
}

}  // namespace tavex
