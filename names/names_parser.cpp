#include "names/names_parser.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "console/files/data_reader.h"
#include "console/files/reading_rule.h"

namespace tavex {

namespace {

// TAVKEY holds what any editor wrote; only TAVFIND's reading has the Text limit.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

const std::uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

NameRecord NamesLine::Record() const {
  return RecordOfFields(fields);
}

Text NamesFile::LineText(const NamesLine& line) const {
  return bytes.substr(line.begin, line.text_end - line.begin);
}

bool NamesFile::HasBareLineFeeds() const {
  return HoldsLineFeedNotAfterCr(std::string_view(bytes).substr(0, data_end));
}

bool NamesFile::LastLineOpen() const {
  return !lines.empty() && lines.back().text_end == lines.back().end;
}

namespace {

// Calls visit with each text field of the line in turn.
template <class Visit>
void ReadLineFields(std::string_view line, std::size_t slack, Visit visit) {
  DataReader reader(Bytes(line), line.size(), slack, kNoLimit);
  FieldEnd last = FieldEnd::kNone;
  Text value;
  for (;;) {
    const FieldEnd ended = reader.ReadText(value);
    if (ended == FieldEnd::kNone) {
      // Only an open last line gets here after a comma: once a line end follows it, the
      // reader finds an empty field there.
      if (last == FieldEnd::kComma) visit(Text());
      return;
    }
    visit(std::move(value));
    last = ended;
  }
}

}  // namespace

std::vector<Text> SplitFields(std::string_view line, std::size_t slack) {
  std::vector<Text> fields;
  ReadLineFields(line, slack, [&](Text&& field) { fields.push_back(std::move(field)); });
  return fields;
}

bool LineRecordKey(std::string_view line, std::size_t slack, std::string& key) {
  key.clear();
  int n = 0;
  // Appended, not moved from, so the reader's field keeps its storage for the next.
  ReadLineFields(line, slack, [&](Text&& field) {
    if (++n <= kFieldCount) AppendKeyField(key, field);
  });
  return n == kFieldCount;
}

int CountFields(std::string_view line, std::size_t slack) {
  int n = 0;
  ReadLineFields(line, slack, [&](Text&&) { ++n; });
  return n;
}

int CountFields(std::string_view line, std::size_t slack);
NamesFile ParseNames(std::string bytes) {
  NamesFile file;
  file.bytes = std::move(bytes);
  const std::string& s = file.bytes;
  DataReader reader(Bytes(s), s.size(), 0, kNoLimit);
  while (!reader.AtEnd()) {
    NamesLine line;
    line.number = static_cast<int>(file.lines.size()) + 1;
    line.begin = reader.position();
    reader.ReadLine(nullptr);
    line.text_end = reader.line_text_end();
    reader.AtEnd();  // passes the LF that belongs to the line end
    line.end = reader.position();
    // The bytes behind the line are there to be loaded by the scans, never taken.
    line.fields = SplitFields(std::string_view(s).substr(line.begin, line.end - line.begin),
                              s.size() - line.end);
    file.lines.push_back(std::move(line));
  }
  file.data_end = reader.position();
  return file;
}

}  // namespace tavex
