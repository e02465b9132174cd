#include "programs/tavfind/listing.h"

#include <array>
#include <cstddef>

#include "console/core/console.h"
#include "console/files/data_files.h"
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
// an empty record.
Page ReadPage(const FindSession& session, std::int64_t f) {
  Page page;
  if (!session.listing_pages.empty()) {
    ReturnToMark(kNamesFile, session.listing_pages[static_cast<std::size_t>((f - 1) / kPerPage)]);
    for (std::int64_t k = 0; k < kPerPage && f + k <= session.record_total; ++k) {
      ReadNameRecord(page[static_cast<std::size_t>(k)]);
    }
    return page;
  }
  for (std::int64_t k = 0; k < kPerPage; ++k) {
    const auto n = static_cast<std::size_t>(f + k);
    if (n < session.listing_tables.size())
      page[static_cast<std::size_t>(k)] = session.listing_tables[n];
  }
  return page;
}

}  // namespace

void ShowFullListing(FindSession& session) {
  ClearScreen();
  session.listing_pages.clear();
  session.listing_tables.clear();
  // Every record is read before the first page, so that a fault of the file is reported
  // before any page; only where each page starts is kept.
  const bool again = MarkFile(kNamesFile).has_value();
  NameRecord record;
  for (std::int64_t n = 1; n <= session.record_total; ++n) {
    if (!again) {
      // The tables grow as records are read, so a count that the file's fields cannot fill
      // (empty lines, say) takes no memory for records that never come.
      if (session.listing_tables.empty()) session.listing_tables.resize(1);
      session.listing_tables.emplace_back();
      ReadNameRecord(session.listing_tables.back());
      continue;
    }
    if ((n - 1) % kPerPage == 0) session.listing_pages.push_back(*MarkFile(kNamesFile));
    ReadNameRecord(record);
  }
  for (std::int64_t f = 1; f <= session.record_total; f += kPerPage) {
    const Page page = ReadPage(session, f);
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
