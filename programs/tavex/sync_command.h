// tavex sync: the address folder's names.dat kept in step with a CardDAV address book, and its
// set-up; and what tavex --check says of it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "programs/tavex/address_folder.h"
#include "programs/tavex/options.h"

namespace tavex {

// Runs `tavex sync` as the options say; the exit status. Failures raise CommandError.
int RunSyncCommand(const AddressFolder& folder, const Options& options, std::ostream& out,
                   std::ostream& err);

struct SyncCheck {
  std::string heading;
  std::vector<std::pair<bool, std::string>> lines;  // (a problem, the line)
};

// For --check: the address book, the last sync and whether the server answers; none when the
// folder is not set up for a sync.
std::optional<SyncCheck> CheckSync(const std::string& dir);

}  // namespace tavex
