// The local folder of vCards (a vdir: one .vcf file a contact) that the sync reads and writes,
// and the tool that keeps it in step with the CardDAV server, each behind a small interface so
// that the sync of names.dat can be tried without a server.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace tavex {

// A sync that cannot go on: one line for the user.
struct SyncError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Vdir {
 public:
  virtual ~Vdir() = default;
  // Every card, by file name.
  virtual std::map<std::string, std::string> ReadAll() = 0;
  // Each write replaces the file whole, in one rename.
  virtual void Write(const std::string& file, const std::string& bytes) = 0;
  virtual void Remove(const std::string& file) = 0;
};

class FolderVdir : public Vdir {
 public:
  explicit FolderVdir(std::string path) : path_(std::move(path)) {}
  std::map<std::string, std::string> ReadAll() override;
  void Write(const std::string& file, const std::string& bytes) override;
  void Remove(const std::string& file) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The server's side: brings the vdir and the server into step both ways.
class CardServer {
 public:
  virtual ~CardServer() = default;
  // Throws SyncError when the server cannot be reached or refuses part of the work; what was
  // done is kept and the rest is done by the next call.
  virtual void Sync() = 0;
};

}  // namespace tavex
