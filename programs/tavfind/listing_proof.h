// The full listing's reading of every record before its first page, done on a thread of its own
// while the menu waits for a key, so that choice F can show its first page at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "console/files/data_reader.h"
#include "console/files/side_source.h"

namespace tavex {

class ListingProof {
 public:
  // How far the records read one after another from the start of the file: `records` of
  // them, the next one from `next`.
  struct Progress {
    std::int64_t records = 0;
    DataReader::Mark next;
  };

  // For the `records` lines of names.dat counted at start-up; nothing is read yet.
  explicit ListingProof(std::int64_t records);
  ~ListingProof();  // stops the thread
  ListingProof(const ListingProof&) = delete;
  ListingProof& operator=(const ListingProof&) = delete;

  // Reads on, on the thread, unless it is running, done or given up.
  void Run();
  // Stops the thread soon after, keeping how far it came: a search's reading goes first.
  void Pause();
  // Waits for the thread when the file it reads is `file`, and says how far it came there;
  // none when the file is another one, or has been changed, so that all is to be read again.
  std::optional<Progress> Finish(const FileIdentity& file);

 private:
  void Prove();
  void Join();

  std::int64_t total_;
  bool opened_ = false;
  std::unique_ptr<SideSource> source_;  // none: not opened yet, or given up
  Progress progress_;
  bool ended_ = false;  // at record `total_`, or at a fault of the file, which is left to meet
  bool void_ = false;   // the file changed while it was read, or a read failed
  std::thread thread_;
};

}  // namespace tavex
