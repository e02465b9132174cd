// What the last sync saw of each contact on both sides, kept in the address folder as
// names.sync, so that a change on one side can be told from a change on the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names/record.h"

namespace tavex {

inline constexpr const char* kSyncStateFileName = "names.sync";

struct SyncedContact {
  std::string file;        // the card's file in the vdir
  std::uint64_t card = 0;  // CardHash of the card's bytes
  int line = 0;            // the record's line in names.dat then
  NameRecord record;       // the record's fields then
};

struct SyncState {
  std::string book;  // the address book's URL
  std::vector<SyncedContact> contacts;
};

// FNV-1a of the bytes: the same card gives the same number on every machine and run.
std::uint64_t CardHash(std::string_view bytes);

std::string WriteSyncState(const SyncState& state);
// Throws std::runtime_error naming the line for a file that is not a sync state.
SyncState ReadSyncState(std::string_view bytes);

// The state of `dir`; none when there has been no sync there yet.
std::optional<SyncState> LoadSyncState(const std::string& dir);
// Written under a temporary name, put on disk and renamed over the last one. The file's time
// of change is when the last sync finished.
void SaveSyncState(const std::string& dir, const SyncState& state);

}  // namespace tavex
