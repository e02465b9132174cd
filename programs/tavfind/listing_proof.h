// The full listing's proof, made while the category menu waits for a key: that the first
// records of names.dat read as whole records without a fault, so that choice F can show its
// first page at once instead of reading the whole file before it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "console/base/text.h"
#include "console/files/data_files.h"

namespace tavex {

// How a listing reads its `count` records before the first page, so that a fault of the file
// ends it there: `skip(limit)` passes the records that come next for as long as the prefilter
// proves them, at most `limit`, and returns how many; `read()` reads the next one. The listing
// and its proof read through this one loop, so that the proof stands for what F would read.
template <class Skip, class Read>
void ReadListingRecords(std::int64_t count, Skip skip, Read read) {
  for (std::int64_t n = 1; n <= count; ++n) {
    n += skip(count - n + 1);
    if (n > count) break;
    read();
  }
}

class ListingProof {
 public:
  ListingProof();
  ~ListingProof();  // stops the proof and waits for its thread
  ListingProof(ListingProof&&) noexcept;
  ListingProof& operator=(ListingProof&&) noexcept;

  // The first time: starts proving, on a thread of its own, that the first `records` records
  // of the file `name` read without a fault, when it is a regular file that has not changed
  // in the last moments. Later: lets a held proof go on. Returns at once. What the start-up
  // count proved of the same version of the file, `counted`, is not read again.
  void Go(const Text& name, std::int64_t records,
          const std::optional<LinesCountedAhead::Proof>& counted = std::nullopt);
  // Holds the proof at its next read, while a search has the file and the processors.
  void Hold();
  // Whether the proof holds for the file open under `number`: the same file, unchanged since it
  // was proven. A proof still under way is waited for, since reading from the start would
  // repeat what it has done; an end request is noticed meanwhile.
  bool HoldsFor(FileNumber number);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
  bool tried_ = false;
  bool holds_ = false;
  FileIdentity proven_;
};

}  // namespace tavex
