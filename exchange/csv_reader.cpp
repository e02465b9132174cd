#include "exchange/csv_reader.h"

#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "exchange/charset.h"
#include "exchange/input_error.h"
#include "exchange/text_input.h"
#include "exchange/text_lines.h"

namespace tavex {

namespace {

enum class Role {
  kName,
  kPrefix,
  kFirst,
  kMiddle,
  kLast,
  kSuffix,
  kCompany,
  kStreet,
  kExtended,
  kPoBox,
  kCity,
  kRegion,
  kPostcode,
  kCountry,
  kLine3,  // "Address 3", "Address 4": the file holds address lines, not parts
  kLine4,
  kStreetMore,  // "Street 2", "Address Line 2": the street's next line
  kFormatted,   // Google's "Address 1 - Formatted": the lines as the source wrote them
  kKind,        // Google's "Address 1 - Type" (or Label): "Work", "Home"
};

struct Column {
  Role role;
  int group;  // which address of the contact: 0 the plain one, then Google's numbered ones,
              // then home, work and other
};

// A header name without case, blanks and punctuation: "Postal Code" and "postal_code" alike.
std::string Squeeze(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) out += static_cast<char>(std::tolower(u));
  }
  return out;
}

bool TakePrefix(std::string& s, std::string_view prefix) {
  if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) return false;
  s.erase(0, prefix.size());
  return true;
}

std::optional<Role> PersonRole(const std::string& n) {
  static const std::pair<const char*, Role> kNames[] = {
      {"name", Role::kName},
      {"fullname", Role::kName},
      {"displayname", Role::kName},
      {"contactname", Role::kName},
      {"nameprefix", Role::kPrefix},
      {"prefix", Role::kPrefix},
      {"title", Role::kPrefix},  // Outlook's "Mr."; a job title comes as "Job Title"
      {"firstname", Role::kFirst},
      {"givenname", Role::kFirst},
      {"first", Role::kFirst},
      {"middlename", Role::kMiddle},
      {"additionalname", Role::kMiddle},
      {"lastname", Role::kLast},
      {"familyname", Role::kLast},
      {"surname", Role::kLast},
      {"last", Role::kLast},
      {"namesuffix", Role::kSuffix},
      {"suffix", Role::kSuffix},
      {"company", Role::kCompany},
      {"organization", Role::kCompany},
      {"organisation", Role::kCompany},
      {"organizationname", Role::kCompany},
      {"organization1name", Role::kCompany},
  };
  for (const auto& [name, role] : kNames) {
    if (n == name) return role;
  }
  return std::nullopt;
}

std::optional<Role> AddressRole(const std::string& n, bool plain) {
  static const std::pair<const char*, Role> kParts[] = {
      {"street", Role::kStreet},
      {"streetaddress", Role::kStreet},
      {"address", Role::kStreet},
      {"address1", Role::kStreet},
      {"addressline1", Role::kStreet},
      {"street1", Role::kStreet},
      {"street2", Role::kStreetMore},
      {"street3", Role::kStreetMore},
      {"address2", Role::kStreetMore},
      {"addressline2", Role::kStreetMore},
      {"addressline3", Role::kStreetMore},
      {"extendedaddress", Role::kExtended},
      {"pobox", Role::kPoBox},
      {"postofficebox", Role::kPoBox},
      {"city", Role::kCity},
      {"town", Role::kCity},
      {"locality", Role::kCity},
      {"state", Role::kRegion},
      {"region", Role::kRegion},
      {"province", Role::kRegion},
      {"stateprovince", Role::kRegion},
      {"postalcode", Role::kPostcode},
      {"postcode", Role::kPostcode},
      {"zip", Role::kPostcode},
      {"zipcode", Role::kPostcode},
      {"country", Role::kCountry},
      {"countryregion", Role::kCountry},
  };
  if (plain && n == "address3") return Role::kLine3;
  if (plain && n == "address4") return Role::kLine4;
  if (!plain && n == "formatted") return Role::kFormatted;
  if (!plain && (n == "type" || n == "label")) return Role::kKind;
  for (const auto& [name, role] : kParts) {
    if (n == name) return role;
  }
  return std::nullopt;
}

std::optional<Column> ColumnOf(std::string_view header) {
  std::string n = Squeeze(header);
  if (const auto role = PersonRole(n)) return Column{*role, 0};
  if (const auto role = AddressRole(n, true)) return Column{*role, 0};
  // Google's "Address 1 - City", "Address 2 - Street", ...
  std::string rest = n;
  if (TakePrefix(rest, "address") && std::isdigit(static_cast<unsigned char>(rest[0]))) {
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
      ++digits;
    }
    if (digits <= 2 && digits < rest.size()) {
      const int number = std::stoi(rest.substr(0, digits));
      if (const auto role = AddressRole(rest.substr(digits), false)) {
        return Column{*role, number};
      }
    }
  }
  // Outlook's "Home Street", Thunderbird's "Work ZipCode".
  static const std::pair<const char*, int> kGroups[] = {
      {"home", 100}, {"business", 101}, {"work", 101}, {"other", 102}};
  for (const auto& [prefix, group] : kGroups) {
    rest = n;
    if (!TakePrefix(rest, prefix)) continue;
    if (const auto role = AddressRole(rest, false)) return Column{*role, group};
  }
  return std::nullopt;
}

}  // namespace

std::size_t FirstRowEnd(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && (text[i] == '\n' || text[i] == '\r')) return i;
  }
  return text.size();
}

namespace {

// Where a row stands after ParseRow: taken, or cut by the end of what is read so far.
enum class RowEnd { kDone, kCut };

// The row that begins at text[i] into cells [0, count), i past it and line counted on. With
// `last`, nothing follows text; otherwise a row that text does not hold to its end (and to the
// byte after it that may finish its line end or its doubled quote) is kCut, i and line as
// they were.
// The bytes that end an unquoted cell: the separator and the line ends.
using CellEnds = std::array<bool, 256>;

CellEnds CellEndsOf(char separator) {
  CellEnds ends{};
  for (const char c : {separator, '\n', '\r'}) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}

RowEnd ParseRow(std::string_view text, bool last, char separator, const CellEnds& ends,
                std::size_t& i, int& line, std::vector<std::string>& cells, std::size_t& count) {
  const std::size_t n = text.size();
  const char* p = text.data();
  std::size_t at = i;
  int lines = line;
  count = 0;
  for (;;) {
    if (count == cells.size()) cells.emplace_back();
    std::string& cell = cells[count++];
    cell.clear();
    if (at < n && p[at] == '"') {
      const int opened = lines;
      ++at;
      for (;;) {
        const void* q = std::memchr(p + at, '"', n - at);
        if (!q) {
          if (!last) return RowEnd::kCut;
          throw InputError(opened, "a quote that is never closed");
        }
        const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(q) - p);
        for (std::size_t k = at; k < close; ++k) {
          if (p[k] == '\n' || (p[k] == '\r' && p[k + 1] != '\n')) ++lines;
        }
        cell.append(p + at, close - at);
        at = close + 1;
        if (at >= n && !last) return RowEnd::kCut;
        if (at < n && p[at] == '"') {
          cell += '"';
          ++at;
          continue;
        }
        break;
      }
      // Text after the closing quote (a"b"c) is kept as it stands, as spreadsheets do.
    }
    const std::size_t from = at;
    while (at < n && !ends[static_cast<unsigned char>(p[at])]) ++at;
    if (at >= n && !last) return RowEnd::kCut;
    cell.append(p + from, at - from);
    if (at < n && p[at] == separator) {
      ++at;
      continue;
    }
    if (at < n && p[at] == '\r') {
      ++at;
      if (at >= n && !last) return RowEnd::kCut;
    }
    if (at < n && p[at] == '\n') ++at;
    i = at;
    line = lines + 1;
    return RowEnd::kDone;
  }
}

}  // namespace

char DetectSeparator(std::string_view text) {
  const std::string_view first = text.substr(0, FirstRowEnd(text));
  std::size_t counts[3] = {0, 0, 0};
  const char kSeparators[3] = {',', ';', '\t'};
  bool quoted = false;
  for (const char c : first) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (int k = 0; k < 3; ++k) counts[k] += c == kSeparators[k];
  }
  int best = 0;
  for (int k = 1; k < 3; ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return kSeparators[best];
}

std::vector<CsvRow> SplitCsv(std::string_view text, char separator) {
  std::vector<CsvRow> rows;
  const CellEnds ends = CellEndsOf(separator);
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvRow row;
    row.line = line;
    std::size_t count;
    ParseRow(text, true, separator, ends, i, line, row.cells, count);
    row.cells.resize(count);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool HasContactHeader(std::string_view text) {
  const char separator = DetectSeparator(text);
  const std::string_view first = text.substr(0, FirstRowEnd(text));
  try {
    const std::vector<CsvRow> rows = SplitCsv(first, separator);
    if (rows.empty()) return false;
    for (const std::string& cell : rows[0].cells) {
      if (ColumnOf(cell)) return true;
    }
  } catch (const InputError&) {
  }
  return false;
}

namespace {

struct Group {
  int group;
  PostalAddress address;
  std::string formatted;
  bool work;
};

// Empty, each part keeping its capacity for the next row.
void ClearAddress(PostalAddress& a) {
  for (std::string* part :
       {&a.po_box, &a.extended, &a.street, &a.city, &a.region, &a.postcode, &a.country}) {
    part->clear();
  }
}

void Append(std::string& to, std::string_view part, const char* separator) {
  if (part.empty()) return;
  if (!to.empty()) to += separator;
  to += part;
}

}  // namespace

struct CsvReader::State {
  explicit State(TextWindow& window) : window(window) {}

  // The next row into cells; false at the end of the text.
  bool NextRow();
  void Header();
  void MakeContact(Contact& contact);

  TextWindow& window;
  char separator = ',';
  CellEnds ends = CellEndsOf(',');
  int line = 1;
  int row_line = 0;
  std::vector<std::string> cells;
  std::size_t count = 0;
  bool started = false;

  std::vector<std::optional<Column>> columns;
  bool as_lines = false;
  bool exact = false;  // the file holds lines: cells are taken with their blanks

  // Parts of a name and of each address of the row, by group; their strings reused.
  std::array<std::string, 7> person;  // name prefix first middle last suffix company
  std::vector<Group> groups;
  std::size_t group_count = 0;
  std::array<std::string, 4> lines;
};

bool CsvReader::State::NextRow() {
  for (;;) {
    const std::string_view text = window.text();
    if (text.empty() && window.ended()) return false;
    std::size_t i = 0;
    int at_line = line;
    if (!text.empty() && ParseRow(text, window.ended(), separator, ends, i, at_line, cells,
                                  count) == RowEnd::kDone) {
      row_line = line;
      line = at_line;
      window.Consume(i);
      return true;
    }
    window.More();
  }
}

void CsvReader::State::Header() {
  // The separator is the first row's, which the window holds once it holds a row.
  for (;;) {
    const std::string_view text = window.text();
    const std::size_t end = FirstRowEnd(text);
    if (end < text.size() || window.ended()) {
      separator = DetectSeparator(text);
      ends = CellEndsOf(separator);
      break;
    }
    window.More();
  }
  if (!NextRow()) throw InputError(1, "no header row");
  bool known = false;
  for (std::size_t c = 0; c < count; ++c) {
    columns.push_back(ColumnOf(cells[c]));
    known |= columns.back().has_value();
    if (columns.back()) {
      const Role role = columns.back()->role;
      as_lines |= role == Role::kLine3 || role == Role::kLine4;
      exact |= role == Role::kLine3 || role == Role::kLine4 || role == Role::kFormatted;
    }
  }
  if (!known) {
    // A quote never closed further on is the fault a reader of the whole text meets first.
    while (NextRow()) {
    }
    throw InputError(1, "a header row that names no known column");
  }
}

void CsvReader::State::MakeContact(Contact& contact) {
  for (std::string& part : person) part.clear();
  for (std::string& l : lines) l.clear();
  group_count = 0;
  for (std::size_t c = 0; c < columns.size() && c < count; ++c) {
    if (!columns[c]) continue;
    const Column col = *columns[c];
    const std::string_view value = exact ? std::string_view(cells[c]) : TrimBlanks(cells[c]);
    const int role = static_cast<int>(col.role);
    if (role <= static_cast<int>(Role::kCompany)) {
      Append(person[role], value, " ");
      continue;
    }
    if (as_lines && col.group == 0) {
      const int index = col.role == Role::kStreet                                      ? 0
                        : col.role == Role::kExtended || col.role == Role::kStreetMore ? 1
                        : col.role == Role::kLine3                                     ? 2
                        : col.role == Role::kLine4                                     ? 3
                                                                                       : -1;
      if (index >= 0) {
        lines[index] = value;
        continue;
      }
    }
    Group* g = nullptr;
    for (std::size_t k = 0; k < group_count; ++k) {
      if (groups[k].group == col.group) g = &groups[k];
    }
    if (!g) {
      if (group_count == groups.size()) groups.emplace_back();
      g = &groups[group_count++];
      g->group = col.group;
      ClearAddress(g->address);
      g->formatted.clear();
      // Outlook's and Thunderbird's business and work addresses.
      g->work = col.group == 101;
    }
    PostalAddress* a = &g->address;
    std::string* part = nullptr;
    const char* separator = ", ";
    switch (col.role) {
      case Role::kKind:
        g->work |= Squeeze(value).find("work") != std::string::npos ||
                   Squeeze(value).find("business") != std::string::npos;
        continue;
      case Role::kFormatted:
        g->formatted = value;
        continue;
      case Role::kStreet:
      case Role::kStreetMore:
        part = &a->street;
        separator = "\n";
        break;
      case Role::kExtended:
      case Role::kLine3:
      case Role::kLine4:
        part = &a->extended;
        break;
      case Role::kPoBox:
        part = &a->po_box;
        break;
      case Role::kCity:
        part = &a->city;
        break;
      case Role::kRegion:
        part = &a->region;
        break;
      case Role::kPostcode:
        part = &a->postcode;
        break;
      default:
        part = &a->country;
        break;
    }
    Append(*part, value, separator);
  }
  contact.line = row_line;
  contact.work = false;
  ClearAddress(contact.address);
  contact.lines.reset();
  contact.refusal.clear();
  // Text past the header's columns belongs to no column: most often a separator typed in
  // a cell without quotes, which has moved every cell after it. Blank ones carry nothing.
  std::size_t beyond = 0;
  for (std::size_t c = columns.size(); c < count; ++c) beyond += !TrimBlanks(cells[c]).empty();
  if (beyond > 0) {
    contact.refusal = std::to_string(beyond) + (beyond == 1 ? " cell" : " cells") + " beyond the " +
                      std::to_string(columns.size()) + " columns of the header";
  }
  contact.name = person[0];
  contact.prefix = person[1];
  contact.company = person[6];
  if (contact.name.empty()) {
    for (int k = 1; k <= 5; ++k) Append(contact.name, person[k], " ");
  }
  if (as_lines) {
    contact.lines = std::vector<std::string>(lines.begin(), lines.end());
    return;
  }
  // The first address that has anything in it, in the order of the groups.
  int best = -1;
  for (std::size_t k = 0; k < group_count; ++k) {
    const Group& g = groups[k];
    const PostalAddress& address = g.address;
    const bool any = !address.street.empty() || !address.extended.empty() ||
                     !address.po_box.empty() || !address.city.empty() || !address.region.empty() ||
                     !address.postcode.empty() || !address.country.empty() || !g.formatted.empty();
    if (any && (best < 0 || g.group < best)) {
      best = g.group;
      contact.address = address;
      contact.work = g.work;
      contact.lines.reset();
      if (!g.formatted.empty()) {
        std::vector<std::string> formatted;
        for (const TextLine& line : SplitTextLines(g.formatted)) formatted.emplace_back(line.text);
        contact.lines = std::move(formatted);
      }
    }
  }
}

CsvReader::CsvReader(TextWindow& window) : s_(std::make_unique<State>(window)) {}

CsvReader::~CsvReader() = default;

bool CsvReader::Next(Contact& contact) {
  if (!Pass()) return false;
  s_->MakeContact(contact);
  return true;
}

bool CsvReader::Pass() {
  State& s = *s_;
  if (!s.started) {
    s.started = true;
    s.Header();
  }
  while (s.NextRow()) {
    bool filled = false;
    for (std::size_t c = 0; c < s.count && !filled; ++c) filled = !s.cells[c].empty();
    if (filled) return true;
  }
  return false;
}

std::vector<Contact> ReadCsvContacts(std::string_view text) {
  CheckUtf8(text, 0);
  return ReadAllInMemory<CsvReader, Contact>(text);
}

}  // namespace tavex
