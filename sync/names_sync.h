// names.dat and the vdir brought into step, both ways, against what the last sync saw of each
// contact: what changed on one side only is carried to the other; a contact changed on both
// sides is kept both ways; a removal on one side of a contact changed on the other is a change.
// Each step is whole (a card, names.dat, the state: each in one rename), and the plan
// recognises work a killed sync had done already, so the next sync finishes it without
// duplicates.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/cp437_conversion.h"
#include "names/names_parser.h"
#include "names/record.h"
#include "sync/sync_state.h"
#include "sync/vdir.h"

namespace tavex {

struct SyncChange {
  enum class Kind {
    kAdded,
    kChanged,
    kRemoved,
    kBothChanged,        // kept both ways: this is one of the two
    kChangeOverRemoval,  // removed on the other side, kept as changed here
    kLeftOut,            // a card that cannot become a record
  };
  Kind kind;
  bool on_server;    // where the change is made: the server's copy, else names.dat
  std::string name;  // UTF-8
  std::string why;   // for kLeftOut
};

struct SyncPlan {
  std::map<std::string, std::string> writes;       // cards to write, by file
  std::vector<std::string> removals;               // cards to remove
  std::map<int, std::optional<NameRecord>> lines;  // names.dat lines replaced or removed
  std::vector<NameRecord> appended;                // records added at the end of names.dat
  SyncState state;                                 // what the sync leaves
  // What the last sync saw of each card rewritten now, for a card the server changed again
  // before the rewrite went up.
  std::map<std::string, SyncedContact> before_rewrite;
  std::vector<SyncChange> changes;

  bool ChangesNames() const { return !lines.empty() || !appended.empty(); }
  bool ChangesCards() const { return !writes.empty() || !removals.empty(); }
};

// `new_uid` names each card made for a record added in TAVEX.
SyncPlan PlanSync(const NamesFile& names, const std::map<std::string, std::string>& cards,
                  const std::optional<SyncState>& last, const Cp437Converter& converter,
                  const std::function<std::string()>& new_uid);

// names.dat with the plan's lines replaced, removed and added; every other byte as it was.
std::string SyncedNamesBytes(const NamesFile& names, const SyncPlan& plan);

// A fresh random UID (RFC 4122 version 4).
std::string RandomUid();

struct NamesSyncOptions {
  std::string book;                                        // the URL kept in the state
  bool dry_run = false;                                    // plan only
  std::function<void()> busy;                              // another holds the names lock
  std::function<void(std::size_t, std::size_t)> progress;  // cards written of all
  std::function<void(const char*)> phase;                  // what the whole sync is doing now
};

// Under the lock TAVKEY saves with: reads names.dat, the vdir and the state, plans and, unless
// it is a dry run, writes the cards, then names.dat, then the state. Throws SyncError; faults
// of names.dat end through FatalError with the file as it was.
SyncPlan SyncNames(const std::string& dir, Vdir& vdir, const NamesSyncOptions& options);

// The whole sync: the server's changes into the vdir, the vdir and names.dat into step, and
// what changed in the vdir up to the server. A server that fails before the vdir is read
// leaves everything as it was; one that fails after leaves the rest for the next sync. A card
// rewritten here that the server changed meanwhile comes down instead of going up: its
// record is then kept as changed on both sides, for the next sync to keep both ways.
SyncPlan SyncWithServer(const std::string& dir, CardServer& server, Vdir& vdir,
                        const NamesSyncOptions& options);

std::string DescribeChange(const SyncChange& change);

// For tests: called before each step that writes ("card" for each card written or removed,
// then "names" and "state").
void SetSyncStepHook(std::function<void(const char* step)> hook);

}  // namespace tavex
