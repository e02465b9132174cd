#include "programs/tavfind/listing.h"

#include <array>
#include <cstddef>
#include <optional>

#include "console/core/console.h"
#include "console/files/data_files.h"
#include "programs/tavfind/listing_proof.h"
#include "programs/tavfind/names_file.h"
#include "programs/tavfind/state.h"

namespace tavex {

namespace {

constexpr std::int64_t kPerPage = 6;

using Page = std::array<NameRecord, kPerPage>;

void WriteBlock(const NameRecord& left, const NameRecord& right) {
  for (const FieldInfo& field : kFields) {
    WriteText(left.*field.member);
    WriteText("   ");
    WriteLine(right.*field.member);
  }
}

// The records of the page that starts with record f; numbers past the last record stand for
// an empty record. From a file the page's records come next in it; otherwise from the tables.
Page ReadPage(const FindSession& session, std::int64_t f, bool from_file) {
  Page page;
  for (std::int64_t k = 0; k < kPerPage; ++k) {
    const std::int64_t n = f + k;
    if (from_file) {
      if (n <= session.record_total) ReadNameRecord(page[static_cast<std::size_t>(k)]);
    } else if (static_cast<std::size_t>(n) < session.listing_tables.size()) {
      page[static_cast<std::size_t>(k)] = session.listing_tables[static_cast<std::size_t>(n)];
    }
  }
  return page;
}

// Reads records 1 to record_total as the record reading would, so that a fault of the file
// stops the program here.
void ProveRecords(const FindSession& session) {
  NameRecord record;
  ReadListingRecords(
      session.record_total, [](std::int64_t limit) { return SkipWholeRecords(limit); },
      [&] { ReadNameRecord(record); });
}

}  // namespace

void ShowFullListing(FindSession& session) {
  ClearScreen();
  session.listing_tables.clear();
  // Every record is read before the first page, so that a fault of the file is reported
  // before any page: by the proof made while the menu waited, when it holds for this file, or
  // else here. A file that can go back is then read again from its start, page by page, so
  // that memory holds one page whatever the file's size; one that cannot keeps its records in
  // the tables.
  const std::optional<FileMark> start = MarkFile(kNamesFile);
  if (!start) {
    for (std::int64_t n = 1; n <= session.record_total; ++n) {
      // The tables grow as records are read, so a count that the file's fields cannot fill
      // (empty lines, say) takes no memory for records that never come.
      if (session.listing_tables.empty()) session.listing_tables.resize(1);
      session.listing_tables.emplace_back();
      ReadNameRecord(session.listing_tables.back());
    }
  } else if (!session.listing_proof.HoldsFor(kNamesFile)) {
    ProveRecords(session);
    ReturnToMark(kNamesFile, *start);
  }
  for (std::int64_t f = 1; f <= session.record_total; f += kPerPage) {
    const Page page = ReadPage(session, f, start.has_value());
    WriteLine("");
    WriteLine("");
    WriteBlock(page[0], page[1]);
    WriteLine("");
    WriteBlock(page[2], page[3]);
    WriteLine("");
    WriteBlock(page[4], page[5]);
    WriteLine("");
    WriteLine("Press any key to continue...");
    ReadKey();
    ClearScreen();
  }
}

}  // namespace tavex
