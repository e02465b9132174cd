// What TAVFIND keeps for its whole run, in one session that its screens are given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/base/text.h"
#include "console/files/data_files.h"
#include "names/record.h"
#include "programs/tavfind/listing_proof.h"

namespace tavex {

inline constexpr FileNumber kNamesFile = 1;

struct FindSession {
  // The lines of names.dat, counted at start-up; a whole number, since a float stops growing
  // by 1 at 2^24.
  std::int64_t record_total = 0;
  NameRecord record;  // the one read last
  Text menu_choice;
  std::array<Text, 5> search_text;  // for the choices A to E
  // The start-up count made while the terminal was set up, if any; taken when names.dat is
  // still the file it counted.
  LinesCountedAhead* counted_ahead = nullptr;
  // What that count proved of the records besides, for the listing.
  std::optional<LinesCountedAhead::Proof> count_proof;

  // The full listing's records where names.dat cannot be read again (a FIFO): entry n holds
  // record n, entry 0 is never used. A file that can go back is read again page by page.
  std::vector<NameRecord> listing_tables;
  // Made while the category menu waits, so that F need not read the whole file first.
  ListingProof listing_proof;
};

}  // namespace tavex
