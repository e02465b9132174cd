// Arbitrary bytes as a names.dat through TAVKEY's parser. Its lines must cover the data without
// a gap, and each line and its fields must be what TAVFIND's reading (the data-file layer,
// in blocks of three bytes) gives for the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "names/names_parser.h"

namespace {

constexpr int kFile = 1;

// What ReadFileLine (lines) or one-field ReadFields calls (fields) read until the end; false
// when the data-file layer refuses the bytes (an item too long for a Text).
bool ReadBack(const std::string& bytes, bool lines, std::vector<std::string>& items) {
  tavex::OpenInputSource(tavex::MemorySource(bytes), kFile, 3);
  bool ok = true;
  try {
    while (!tavex::EndOfFile(kFile)) {
      tavex::Text item;
      if (lines) {
        tavex::ReadFileLine(kFile, item);
      } else {
        tavex::ReadFields(kFile, {&item});
      }
      items.push_back(item);
    }
  } catch (const tavex::ProgramEnd&) {
    ok = false;
  }
  tavex::CloseFile(kFile);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const tavex::NamesFile file = tavex::ParseNames(bytes);
  std::size_t at = 0;
  std::vector<std::string> lines;
  for (const tavex::NamesLine& line : file.lines) {
    if (line.begin != at || line.text_end < line.begin || line.end < line.text_end) std::abort();
    at = line.end;
    std::string text = file.LineText(line);
    std::erase(text, '\0');
    lines.push_back(text);
  }
  if (at != file.data_end || file.data_end > bytes.size()) std::abort();

  std::vector<std::string> expected;
  if (ReadBack(bytes, true, expected) && lines != expected) std::abort();
  for (const tavex::NamesLine& line : file.lines) {
    if (line.text_end == line.end)
      continue;  // an open last line: its fields depend on what follows
    std::vector<std::string> fields;
    if (ReadBack(bytes.substr(line.begin, line.end - line.begin), false, fields) &&
        fields != std::vector<std::string>(line.fields.begin(), line.fields.end())) {
      std::abort();
    }
  }
  return 0;
}
