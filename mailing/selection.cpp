#include "mailing/selection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/base/whole_files.h"
#include "exchange/contact_reader.h"
#include "exchange/cp437_conversion.h"
#include "exchange/input_error.h"
#include "exchange/postal_layout.h"
#include "names/match.h"
#include "names/names_stream.h"

namespace tavex {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::int64_t LineNumber(std::string_view s, std::string_view whole) {
  s = Trim(s);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n < 1) {
    throw SelectionError("'" + std::string(whole) +
                         "' is not a list of line numbers such as 3,7-9");
  }
  return n;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Regular files only: a FIFO or a device would never end or would be read only once.
int OpenRegular(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw SelectionError("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw SelectionError(path + " is not a regular file");
  }
  return fd;
}

bool InLines(const std::vector<LineRange>& ranges, std::int64_t line) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const LineRange& r) { return line >= r.first && line <= r.last; });
}

std::int64_t ForEachInNames(const Selection& selection, const std::string& path,
                            const std::function<bool(const SelectedRecord&)>& take) {
  const Fd fd(OpenRegular(path));
  NamesStream stream = NamesStreamOfFile(fd.get());
  Text wanted = UpperCase(selection.text);
  wanted.erase(0, wanted.find_first_not_of(' '));
  wanted.erase(wanted.find_last_not_of(' ') + 1);
  std::int64_t count = 0;
  std::int64_t last_line = 0;
  bool taking = true;
  StreamLine line;
  std::vector<std::int64_t> not_records;  // named by --lines: kept to report the first
  while (stream.Next(line)) {
    last_line = line.number;
    const bool named =
        selection.kind != Selection::Kind::kLines || InLines(selection.lines, line.number);
    if (!named) continue;
    if (!line.IsRecord()) {
      // An empty last line (the file ends in CR LF) is no line anyone numbered.
      if (selection.kind == Selection::Kind::kLines && !(line.Open() && line.text_size == 0)) {
        not_records.push_back(line.number);
      }
      continue;
    }
    SelectedRecord selected;
    selected.line = line.number;
    selected.record = line.Record();
    if (selection.kind == Selection::Kind::kField &&
        !FieldMatches(FieldOf(selected.record, selection.field), wanted)) {
      continue;
    }
    selected.ordinal = ++count;
    if (taking) taking = take(selected);
  }
  if (!not_records.empty()) {
    throw SelectionError("line " + std::to_string(not_records.front()) + " of " + path +
                         " is not a record of five fields");
  }
  for (const LineRange& r : selection.lines) {
    if (r.last > last_line) {
      throw SelectionError("line " + std::to_string(std::max(r.first, last_line + 1)) +
                           " is past the end of " + path + ", which has " +
                           std::to_string(last_line) + " lines");
    }
  }
  return count;
}

std::int64_t ForEachInFile(const Selection& selection,
                           const std::function<bool(const SelectedRecord&)>& take) {
  const Fd fd(OpenRegular(selection.file));
  std::string bytes;
  if (const int err = ReadAll(fd.get(), bytes, kMaxImportBytes)) {
    throw SelectionError("cannot read " + selection.file + ": " +
                         (err == EFBIG ? std::string("larger than 256 MiB") : std::strerror(err)));
  }
  ContactList list;
  try {
    list = ReadContacts(bytes);
  } catch (const InputError& e) {
    throw SelectionError(selection.file + ": " + e.what());
  }
  const Cp437Converter converter;
  std::int64_t count = 0;
  bool taking = true;
  for (const Contact& contact : list.contacts) {
    const ContactFields fields = LayOutContact(contact);
    SelectedRecord selected;
    selected.line = contact.line;
    bool empty = true;
    for (int i = 0; i < kFieldCount; ++i) {
      empty &= fields[i].empty();
      const Cp437Text t = converter.Convert(fields[i]);
      if (!t.missing.empty()) {
        throw SelectionError(selection.file + ": the contact at line " +
                             std::to_string(contact.line) + " holds " + t.missing +
                             ", which code page 437 cannot hold");
      }
      FieldOf(selected.record, i) = t.bytes;
    }
    if (empty) continue;
    selected.ordinal = ++count;
    if (taking) taking = take(selected);
  }
  return count;
}

}  // namespace

std::vector<LineRange> ParseLineList(std::string_view text) {
  std::vector<LineRange> ranges;
  std::string_view rest = text;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    LineRange r;
    if (const auto dash = part.find('-'); dash != std::string_view::npos) {
      r.first = LineNumber(part.substr(0, dash), text);
      r.last = LineNumber(part.substr(dash + 1), text);
      if (r.last < r.first) {
        throw SelectionError("'" + std::string(Trim(part)) + "' runs backwards in '" +
                             std::string(text) + "'");
      }
    } else {
      r.first = r.last = LineNumber(part, text);
    }
    ranges.push_back(r);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ranges;
}

int ParseFieldName(std::string_view name) {
  static constexpr std::string_view kNames[] = {"name", "address1", "address2", "address3",
                                                "address4"};
  for (int i = 0; i < kFieldCount; ++i) {
    if (name == kNames[i] || (i > 0 && name == std::string(1, static_cast<char>('0' + i)))) {
      return i;
    }
  }
  throw SelectionError("unknown field '" + std::string(name) +
                       "' (name, address1, address2, address3 or address4)");
}

std::int64_t ForEachSelected(const Selection& selection, const std::string& names_path,
                             const std::function<bool(const SelectedRecord&)>& take) {
  if (selection.kind == Selection::Kind::kFile) return ForEachInFile(selection, take);
  return ForEachInNames(selection, names_path, take);
}

std::int64_t CountSelected(const Selection& selection, const std::string& names_path) {
  return ForEachSelected(selection, names_path, [](const SelectedRecord&) { return false; });
}

std::string DescribeSelection(const Selection& selection) {
  switch (selection.kind) {
    case Selection::Kind::kAll:
      break;
    case Selection::Kind::kField:
      return std::string(kFields[selection.field].label) + " holds " + selection.text;
    case Selection::Kind::kLines: {
      std::string words = "lines ";
      for (const LineRange& r : selection.lines) {
        if (&r != &selection.lines.front()) words += ",";
        words += std::to_string(r.first);
        if (r.last != r.first) words.append("-").append(std::to_string(r.last));
      }
      return words;
    }
    case Selection::Kind::kFile:
      return "the contacts of " + selection.file;
  }
  return "all records";
}

}  // namespace tavex
