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

// Reads records `from` to record_total as the record reading would, so that a fault of the
// file stops the program here; the runs of lines that are proven to read as one record each
// are passed without building their fields.
void ProveRecords(const FindSession& session, std::int64_t from) {
  NameRecord record;
  for (std::int64_t n = from; n <= session.record_total; ++n) {
    n += SkipWholeRecords(session.record_total - n + 1);
    if (n > session.record_total) break;
    ReadNameRecord(record);
  }
}

// The first record that the proof made while the menu waited leaves to read, with the file at
// it; 1 when there is no proof of this file.
std::int64_t FirstRecordLeft(FindSession& session) {
  if (!session.listing_proof) return 1;
  const std::optional<FileIdentity> file = IdentityOfFile(kNamesFile);
  if (!file) return 1;
  const std::optional<ListingProof::Progress> proven = session.listing_proof->Finish(*file);
  if (!proven || proven->records == 0) return 1;
  ReturnToMark(kNamesFile, proven->next);
  return proven->records + 1;
}

}  // namespace

void ShowFullListing(FindSession& session) {
  ClearScreen();
  session.listing_tables.clear();
  // Every record is read before the first page, so that a fault of the file is reported
  // before any page; what the proof read of the same file while the menu waited is not read
  // again. A file that can go back is then read again from its start, page by page, so that
  // memory holds one page whatever the file's size; one that cannot keeps its records in the
  // tables.
  const std::optional<FileMark> start = MarkFile(kNamesFile);
  if (start) {
    ProveRecords(session, FirstRecordLeft(session));
    ReturnToMark(kNamesFile, *start);
  } else {
    for (std::int64_t n = 1; n <= session.record_total; ++n) {
      // The tables grow as records are read, so a count that the file's fields cannot fill
      // (empty lines, say) takes no memory for records that never come.
      if (session.listing_tables.empty()) session.listing_tables.resize(1);
      session.listing_tables.emplace_back();
      ReadNameRecord(session.listing_tables.back());
    }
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
