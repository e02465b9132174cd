#include "programs/tavfind/listing_proof.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "console/base/end_request.h"
#include "console/base/fatal.h"
#include "console/base/signal_guard.h"
#include "console/files/data_reader.h"
#include "programs/tavfind/names_file.h"

namespace tavex {

namespace {

// A file's times have the coarse clock's grain (and a FAT drive's two seconds): a file
// written again within the grain of its last change may keep every stamp, so a file changed
// this recently is read whole at F.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

struct ListingProof::Work {
  enum class State { kGoing, kHeld, kStopped };

  Work(std::unique_ptr<ByteSource> from, const FileIdentity& id, std::uint64_t at,
       std::int64_t count)
      : file(std::move(from)), identity(id), start(at), records(count) {}
  ~Work() {
    Set(State::kStopped);
    if (thread.joinable()) thread.join();
  }

  void Set(State to) {
    {
      std::lock_guard lock(mutex);
      state.store(to, std::memory_order_release);
    }
    changed.notify_all();
  }
  // Whether the proof may read on: waits while it is held; false once it is stopped.
  bool MayRead() {
    if (state.load(std::memory_order_acquire) == State::kGoing) return true;
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return state.load(std::memory_order_relaxed) != State::kHeld; });
    return state.load(std::memory_order_relaxed) == State::kGoing;
  }
  void Prove() noexcept;

  const std::unique_ptr<ByteSource> file;
  const FileIdentity identity;
  const std::uint64_t start;  // where a record starts with nothing of the reading rule left over
  const std::int64_t records;
  std::atomic<State> state{State::kGoing};
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;  // under the mutex, as is holds
  bool holds = false;
  std::thread thread;
};

void ListingProof::Work::Prove() noexcept {
  bool proven = false;
  try {
    GatedSource source(*file, identity.size, [this] { return MayRead(); });
    DataReader reader(source, kFileBlockSize, kMaxTextLength);
    if (start != 0) reader.Resume({start, ReadingRule()});
    NameRecord record;
    const std::optional<ProgramEnd> fault = CatchFatalError([&] {
      ReadListingRecords(
          records, [&](std::int64_t limit) { return SkipWholeRecords(reader, limit); },
          [&] { ReadNameRecord(reader, record); });
    });
    proven = !fault && IdentityOfSource(*file) == identity;
  } catch (...) {
    // Out of memory, say: no proof, and F reads the file whole as it always could.
  }
  {
    std::lock_guard lock(mutex);
    done = true;
    holds = proven;
  }
  changed.notify_all();
}

ListingProof::ListingProof() = default;
ListingProof::~ListingProof() = default;
ListingProof::ListingProof(ListingProof&&) noexcept = default;
ListingProof& ListingProof::operator=(ListingProof&&) noexcept = default;

void ListingProof::Go(const Text& name, std::int64_t records,
                      const std::optional<LinesCountedAhead::Proof>& counted) {
  if (work_ != nullptr) {
    work_->Set(Work::State::kGoing);
    return;
  }
  if (tried_) return;
  tried_ = true;
  std::unique_ptr<ByteSource> file = OpenRegularSource(name);
  if (file == nullptr) return;
  const std::optional<FileIdentity> identity = IdentityOfSource(*file);
  if (!identity || identity->modified_ns > NowNs() - kSettledNs) return;
  // The count's proof stands for this version when it is the one counted and had settled
  // before the count read it.
  std::uint64_t start = 0;
  if (counted && counted->file == *identity &&
      counted->file.modified_ns <= counted->read_from_ns - kSettledNs &&
      counted->lines.records <= records) {
    start = counted->lines.end;
    records -= counted->lines.records;
    if (records == 0) {
      holds_ = true;
      proven_ = *identity;
      return;
    }
  }
  try {
    auto work = std::make_unique<Work>(std::move(file), *identity, start, records);
    // The thread, and those the prefilter starts from it, take the signal mask it is started
    // with: the terminal's signals keep coming to this one, as they always have.
    const SignalGuard main_thread_only(
        SignalGuard::Mode::kHold, {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE});
    work->thread = std::thread([w = work.get()] { w->Prove(); });
    work_ = std::move(work);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
    // No thread to be had: F reads the file whole.
  }
}

void ListingProof::Hold() {
  if (work_ != nullptr) work_->Set(Work::State::kHeld);
}

bool ListingProof::HoldsFor(FileNumber number) {
  if (work_ == nullptr && !holds_) return false;
  const std::optional<FileIdentity> now = IdentityOfFile(number);
  const FileIdentity& proven = work_ != nullptr ? work_->identity : proven_;
  if (!now || *now != proven) {
    work_.reset();
    holds_ = false;
    return false;
  }
  if (work_ != nullptr) {
    work_->Set(Work::State::kGoing);
    {
      std::unique_lock lock(work_->mutex);
      while (!work_->changed.wait_for(lock, std::chrono::milliseconds(10),
                                      [&] { return work_->done; })) {
        lock.unlock();
        EndIfRequested();
        lock.lock();
      }
      holds_ = work_->holds;
    }
    proven_ = work_->identity;
    work_.reset();  // the thread has ended; its file is closed
  }
  return holds_;
}

}  // namespace tavex
