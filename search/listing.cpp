#include "search/listing.h"

#include <cstddef>

#include "console/console.h"
#include "search/names_file.h"
#include "search/state.h"

namespace tavex {

namespace {

// Record numbers past the last record read stand for an empty record.
const NameRecord& Entry(std::int64_t n) {
  static const NameRecord kEmpty;
  if (n < 0 || static_cast<std::size_t>(n) >= ListingTables.size()) return kEmpty;
  return ListingTables[static_cast<std::size_t>(n)];
}

void WriteBlock(std::int64_t left, std::int64_t right) {
  for (const FieldInfo& field : kFields) {
    WriteText(Entry(left).*field.member);
    WriteText("   ");
    WriteLine(Entry(right).*field.member);
  }
}

}  // namespace

void ShowFullListing() {
  ClearScreen();
  // The tables grow as records are read, so a count that the file's fields cannot fill
  // (empty lines, say) takes no memory for records that never come.
  if (ListingTables.empty()) ListingTables.resize(1);
  for (std::int64_t n = 1; n <= RecordTotal; ++n) {
    const auto at = static_cast<std::size_t>(n);
    if (ListingTables.size() == at) ListingTables.emplace_back();
    ReadNameRecord(ListingTables[at]);
  }
  for (std::int64_t f = 1; f <= RecordTotal; f += 6) {
    WriteLine("");
    WriteLine("");
    WriteBlock(f, f + 1);
    WriteLine("");
    WriteBlock(f + 2, f + 3);
    WriteLine("");
    WriteBlock(f + 4, f + 5);
    WriteLine("");
    WriteLine("Press any key to continue...");
    ReadKey();
    ClearScreen();
  }
}

}  // namespace tavex
