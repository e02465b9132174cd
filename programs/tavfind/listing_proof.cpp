#include "programs/tavfind/listing_proof.h"

#include <exception>
#include <system_error>
#include <thread>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "names/record.h"
#include "programs/tavfind/names_file.h"

namespace tavex {

ListingProof::ListingProof(std::int64_t records) : total_(records) {}

ListingProof::~ListingProof() {
  if (source_) source_->Stop();
  Join();
}

void ListingProof::Join() {
  if (thread_.joinable()) thread_.join();
}

void ListingProof::Run() {
  if (thread_.joinable() || ended_ || void_) return;
  // Opened at the menu, not at start-up, which it would only make longer.
  if (!source_ && !opened_) {
    opened_ = true;
    source_ = SideSource::Open(kNamesFileName);
  }
  if (!source_) return;
  source_->Resume();
  try {
    thread_ = std::thread([this] { Prove(); });
  } catch (const std::system_error&) {
    // No thread to spare: the listing reads for itself.
  }
}

void ListingProof::Pause() {
  if (!thread_.joinable()) return;
  source_->Stop();
  Join();
}

std::optional<ListingProof::Progress> ListingProof::Finish(const FileIdentity& file) {
  if (!source_ || source_->identity() != file) {
    if (source_) source_->Stop();
    Join();
    source_.reset();
    return std::nullopt;
  }
  Join();
  if (void_) return std::nullopt;
  return progress_;
}

// Reads as the listing would, the records that the prefilter proves passed whole, and counts
// only what was read from bytes that came unspoilt; at a fault of the file it stops before the
// record, which the listing then reads and reports itself.
void ListingProof::Prove() {
  SideSource& source = *source_;
  try {
    DataReader reader(source, kFileBlockSize, kMaxTextLength);
    if (progress_.records > 0) reader.Resume(progress_.next);
    NameRecord record;
    while (progress_.records < total_) {
      const std::int64_t step = SkipWholeRecords(reader, total_ - progress_.records);
      const bool fault = step == 0 && CatchFatalError([&] { ReadNameRecord(reader, record); });
      if (source.spoilt()) break;
      if (fault) {
        ended_ = true;
        break;
      }
      progress_.records += step == 0 ? 1 : step;
      progress_.next = reader.Where();
    }
    if (progress_.records == total_) ended_ = true;
  } catch (const std::exception&) {
    void_ = true;  // out of memory: the listing reads for itself
  }
  // A file written to while it was read may have been read in pieces of two versions.
  if (source.faulted() || source.IdentityNow() != source.identity()) void_ = true;
}

}  // namespace tavex
