// The address folder's link to a CardDAV address book: a vdir under carddav/ kept in step with
// the server by vdirsyncer, which handles the servers' differences, discovery and
// authentication (its own configuration holds any user name and password command).
#pragma once

#include <optional>
#include <string>

#include "sync/vdir.h"

namespace tavex {

struct SyncFolder {
  std::string dir;  // the address folder
  std::string Base() const { return dir + "/carddav"; }
  std::string Config() const { return Base() + "/vdirsyncer.conf"; }
  std::string Cards() const { return Base() + "/cards"; }
  std::string Status() const { return Base() + "/status"; }
};

// Writes vdirsyncer's configuration for the address book at `url` and makes the folders; the
// lines a user added for the server (a user name, a password command) are kept. A URL with a
// password in it is refused: it would be seen on the command line.
void SetUpSyncFolder(const SyncFolder& folder, const std::string& url);

// The address book the folder is set up for; none when it is not.
std::optional<std::string> SyncBook(const SyncFolder& folder);

// vdirsyncer run on a configuration and its status folder.
class Vdirsyncer : public CardServer {
 public:
  Vdirsyncer(std::string config, std::string status)
      : config_(std::move(config)), status_(std::move(status)) {}
  void Sync() override;
  // Asks the server for the address book, leaving everything as it was. Throws SyncError
  // when the server does not answer.
  void Discover();

 private:
  // vdirsyncer's output; throws SyncError when it fails.
  std::string Run(const std::string& command);
  std::string config_;
  std::string status_;
};

// Whether the server answers for the folder's address book, asked with a configuration and
// status of its own in `scratch`, so nothing of the folder changes. Throws SyncError.
void ProbeServer(const SyncFolder& folder, const std::string& scratch);

// A copy of the folder's vdir and vdirsyncer's status in `into`, with a configuration that
// only reads from the server: what a dry run syncs against.
std::string CopyForDryRun(const SyncFolder& folder, const std::string& into);

}  // namespace tavex
