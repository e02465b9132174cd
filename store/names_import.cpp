#include "store/names_import.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/base/text.h"
#include "console/base/whole_files.h"
#include "names/names_parser.h"
#include "names/record_finder.h"
#include "store/record_writer.h"

namespace tavex {

namespace {

// What only the report of a change needs goes once the plan is made.
void Finish(ImportPlan& plan) {
  for (ImportedRecord& r : plan.added) {
    if (!r.changed) r.before = {};
  }
}

enum class Outcome { kAdded, kRefused, kSkipped };

// Each contact's record or refusal, before the duplicates of names.dat are looked for; one
// contact at a time, its buffers reused.
class Planner {
 public:
  Planner(const Cp437Converter& converter, const ImportSettings& settings)
      : converter_(converter), settings_(settings) {}

  // The record into `r`, or why not into `refused` or `skipped`.
  Outcome Plan(const Contact& contact, ImportedRecord& r, RefusedContact& refused,
               SkippedContact& skipped);

 private:
  const Cp437Converter& converter_;
  const ImportSettings& settings_;
  // ICU's transliterators take long to open: only once a contact needs them.
  std::optional<Romaniser> romaniser_;
  Cp437Text converted_;  // of the field being converted, its capacity kept
};

Outcome Planner::Plan(const Contact& contact, ImportedRecord& r, RefusedContact& refused,
                      SkippedContact& skipped) {
  r.line = contact.line;
  r.changed = false;
  r.romanised = {};
  LaidOutContact laid_out = LayOut(contact, settings_.layout);
  r.before = std::move(laid_out.fields);
  r.notes = std::move(laid_out.notes);
  refused.line = contact.line;
  refused.reason = contact.refusal;
  refused.duplicate = false;
  bool empty = true;
  for (int i = 1; i < kFieldCount; ++i) empty &= r.before[i].empty();
  if (empty && !r.before[0].empty() && !settings_.keep_empty) {
    skipped.line = contact.line;
    skipped.name = r.before[0];
    return Outcome::kSkipped;
  }
  empty &= r.before[0].empty();
  for (int i = 0; i < kFieldCount && refused.reason.empty(); ++i) {
    Text& field = FieldOf(r.record, i);
    bool changed = converter_.Convert(r.before[i], converted_);
    if (!converted_.missing.empty() && converted_.control == 0 && !settings_.strict) {
      // Another script: in Latin letters first, then into the code page as any text.
      if (!romaniser_) romaniser_.emplace();
      converter_.Convert(romaniser_->Romanise(r.before[i]), converted_);
      changed = true;
      r.romanised[i] = true;
    }
    const Cp437Text& t = converted_;
    if (!t.missing.empty() && t.control != 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02Xh", t.control);
      refused.reason = std::string(kFields[i].label) + " holds " + t.missing +
                       ", which code page 437 has only as the control byte " + byte + " (" +
                       ControlByteName(t.control) + ")";
    } else if (!t.missing.empty()) {
      refused.reason = std::string(kFields[i].label) + " holds " + t.missing +
                       ", which code page 437 cannot hold";
    }
    field.swap(converted_.bytes);
    r.changed |= changed;
  }
  if (refused.reason.empty() && empty) refused.reason = "an empty contact";
  if (refused.reason.empty()) {
    // The line as RecordLine writes it, each field's form found once; the first field that
    // cannot be stored refuses the record with its notice, as UnstorableField names it.
    r.text.clear();
    for (int i = 0; i < kFieldCount && refused.reason.empty(); ++i) {
      const Text& field = FieldOf(r.record, i);
      const FieldForm form = FormOf(field);
      if (form.problem != FieldProblem::kNone) {
        refused.reason = Cp437ToUtf8(StorageNotice(kFields[i].label, field));
        break;
      }
      if (i > 0) r.text += ',';
      if (form.quoted) r.text += '"';
      r.text += field;
      if (form.quoted) r.text += '"';
    }
    r.text += "\r\n";
  }
  if (refused.reason.empty() && r.text.size() - 2 > kMaxTextLength) {
    refused.reason = "a record longer than " + std::to_string(kMaxTextLength) + " bytes";
  }
  if (!refused.reason.empty()) refused.name = r.before[0];
  return refused.reason.empty() ? Outcome::kAdded : Outcome::kRefused;
}

// Collects what a report is told, in the order of the file.
class PlanReport : public ImportReport {
 public:
  explicit PlanReport(ImportPlan& plan) : plan_(plan) {}
  void Added(const ImportedRecord& added) override { plan_.added.push_back(added); }
  void Refused(const RefusedContact& refused) override { plan_.refused.push_back(refused); }
  void Skipped(const SkippedContact& skipped) override { plan_.skipped.push_back(skipped); }

 private:
  ImportPlan& plan_;
};

ContactPass PassOver(const std::vector<Contact>& contacts) {
  return [&contacts](const ContactTake& take) {
    for (const Contact& contact : contacts) {
      if (!take(contact)) return;
    }
  };
}

// The records are written to the new file in pieces of this size.
constexpr std::size_t kRecordPiece = 1 << 20;

// Contacts planned at once on one thread, and the threads: as many as there are cores, up to 8.
constexpr std::size_t kPlanBatch = 1024;

unsigned ImportThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

struct PlannedContact {
  Outcome outcome = Outcome::kRefused;
  ImportedRecord record;
  RefusedContact refused;
  SkippedContact skipped;
};

// A thread's own converter and planner: iconv's descriptors and ICU's transliterators are
// not shared between threads.
struct PlanWorker {
  explicit PlanWorker(const ImportSettings& settings) : planner(converter, settings) {}
  Cp437Converter converter;
  Planner planner;
};

// Contacts read and their plans, their strings reused from batch to batch.
struct PlannedBatch {
  void Plan() {
    for (std::size_t i = 0; i < count; ++i) {
      PlannedContact& p = planned[i];
      p.outcome = worker->planner.Plan(contacts[i], p.record, p.refused, p.skipped);
    }
  }
  std::vector<Contact> contacts;
  std::vector<PlannedContact> planned;
  std::size_t count = 0;
  std::unique_ptr<PlanWorker> worker;
  std::future<void> done;
};

// Plans every contact and hands each plan to `take` in the order of the file, until it says
// false. Laying out and converting is most of an import's work: batches of contacts are
// planned on threads of their own while the next are read; one core plans them as it reads.
void PlanAll(const ContactPass& contacts, const ImportSettings& settings, Planner& planner,
             const std::function<bool(const PlannedContact&)>& take) {
  const unsigned threads = ImportThreads();
  if (threads == 1) {
    PlannedContact p;
    contacts([&](const Contact& contact) {
      p.outcome = planner.Plan(contact, p.record, p.refused, p.skipped);
      return take(p);
    });
    return;
  }
  std::vector<PlannedBatch> ring(threads);
  for (PlannedBatch& batch : ring) batch.worker = std::make_unique<PlanWorker>(settings);
  std::deque<std::size_t> flying;  // the batches being planned, oldest first
  std::size_t filling = 0;
  bool taking = true;
  const auto take_oldest = [&] {
    PlannedBatch& batch = ring[flying.front()];
    flying.pop_front();
    batch.done.get();
    for (std::size_t i = 0; i < batch.count && taking; ++i) taking = take(batch.planned[i]);
    batch.count = 0;
  };
  const auto submit = [&] {
    PlannedBatch& batch = ring[filling];
    batch.done = std::async(std::launch::async, [&batch] { batch.Plan(); });
    flying.push_back(filling);
    filling = (filling + 1) % ring.size();
    if (ring[filling].done.valid()) take_oldest();
  };
  contacts([&](const Contact& contact) {
    PlannedBatch& batch = ring[filling];
    if (batch.count == batch.contacts.size()) {
      batch.contacts.emplace_back();
      batch.planned.emplace_back();
    }
    batch.contacts[batch.count++] = contact;
    if (batch.count == kPlanBatch) submit();
    return taking;
  });
  if (ring[filling].count > 0 && taking) submit();
  while (!flying.empty()) take_oldest();
}

// Where each contact that would be added first stands in names.dat (0: nowhere), in the order
// of the file, looked for `batch` records at a time, each batch in a reading of names.dat of
// its own, so that memory is set by the batch and not by the contacts. A full batch is looked
// for on a thread of its own while the next is gathered (two batches are held at most, one
// filling and one sought). The lines of a single batch stay in memory; once there are more,
// each batch's go to an unnamed scratch file as they are found (a few bytes a contact) and
// are read back in order.
class FirstLines {
 public:
  FirstLines(std::size_t batch, std::function<std::string()> folder)
      : batch_(std::max<std::size_t>(batch, 1)), folder_(std::move(folder)) {}
  FirstLines(const FirstLines&) = delete;
  FirstLines& operator=(const FirstLines&) = delete;
  ~FirstLines() {
    Stop();  // it reads the batches
    if (scratch_ >= 0) close(scratch_);
  }

  // names.dat, open, and its size, for every batch.
  void Start(int fd, std::uint64_t size) {
    fd_ = fd;
    size_ = size;
    // Untouched pages cost no memory: each batch is kept in place, never copied as a vector
    // that doubles would be.
    sought_[filling_].reserve(batch_);
  }

  void Seek(const NameRecord& record) {
    if (sought_[filling_].size() == batch_) {
      Launch();
      sought_[filling_].reserve(batch_);
    }
    sought_[filling_].push_back(SoughtRecordOf(record, key_));
  }

  // Looks for the last batch (for none but names.dat's facts when nothing is sought).
  void Finish(NamesFacts& facts) {
    if (!sought_[filling_].empty() || batches_ == 0) Launch();
    Collect();
    if (scratch_ >= 0) {
      Spill();
      Flush();
      lines_ = std::vector<std::int64_t>();
    }
    // Given back (`= {}` would keep the storage) before the contacts are read again.
    for (std::vector<SoughtRecord>& batch : sought_) batch = std::vector<SoughtRecord>();
    tables_ = FinderTables();
    facts.data_end = facts_.data_end;
    facts.bare_line_feeds = facts_.bare_line_feeds;
    facts.last_line_open = facts_.last_line_open;
  }

  // Waits for the batch being looked for, if one is, without its outcome: for a reading that
  // ends early, before names.dat is closed.
  void Stop() {
    if (finding_.valid()) finding_.wait();
  }

  bool AnyNew() const { return any_new_; }

  // From the first contact again.
  void Rewind() {
    next_ = 0;
    if (scratch_ < 0) return;
    if (lseek(scratch_, 0, SEEK_SET) != 0) FatalError(CodeOfErrno(SystemWork::kRead, errno));
    buffer_.clear();
  }

  std::int64_t Next() {
    if (scratch_ < 0) return next_ < lines_.size() ? lines_[next_++] : 0;
    std::uint64_t line = 0;
    for (int shift = 0;; shift += 7) {
      if (next_ == buffer_.size()) Refill();
      const auto byte = static_cast<unsigned char>(buffer_[next_++]);
      line |= std::uint64_t{byte & 0x7fu} << shift;
      if (byte < 0x80) return static_cast<std::int64_t>(line);
    }
  }

 private:
  static constexpr std::size_t kScratchPiece = 1 << 20;

  // Looks for the filling batch, on a thread once the batch before it is in.
  void Launch() {
    Collect();
    if (batches_ > 0) {
      // More than one batch: the earlier lines go out before the next are looked for.
      if (scratch_ < 0) OpenScratch();
      Spill();
    }
    std::vector<SoughtRecord>& batch = sought_[filling_];
    filling_ ^= 1;
    ++batches_;
    finding_ = std::async(std::launch::async, [this, &batch, reused = std::move(lines_)]() mutable {
      return FindRecords(fd_, size_, batch, std::move(reused), &tables_);
    });
  }

  // The lines of the batch being looked for, once it is done.
  void Collect() {
    if (!finding_.valid()) return;
    FoundRecords found = finding_.get();
    if (!collected_) {
      facts_.data_end = found.data_end;
      facts_.bare_line_feeds = found.bare_line_feeds;
      facts_.last_line_open = found.last_line_open;
      collected_ = true;
    }
    lines_ = std::move(found.first_lines);
    any_new_ |= std::find(lines_.begin(), lines_.end(), 0) != lines_.end();
  }

  void OpenScratch() {
    // Beside names.dat, where the new file is written; elsewhere when that folder takes
    // nothing (a dry run in a folder that is only read).
    int err = OpenScratchFile(folder_(), &scratch_);
    if (err != 0) {
      const char* tmp = std::getenv("TMPDIR");
      err = OpenScratchFile(tmp && *tmp ? tmp : "/tmp", &scratch_);
    }
    if (err != 0) FatalError(CodeOfErrno(SystemWork::kWrite, err));
    buffer_.reserve(kScratchPiece + 16);  // a piece and the last line's bytes
  }

  // Each line in seven-bit groups, lowest first: a byte for a contact that is new.
  void Spill() {
    for (std::int64_t first : lines_) {
      auto line = static_cast<std::uint64_t>(first);
      for (; line >= 0x80; line >>= 7) buffer_ += static_cast<char>((line & 0x7f) | 0x80);
      buffer_ += static_cast<char>(line);
      if (buffer_.size() >= kScratchPiece) Flush();
    }
    lines_.clear();
  }

  void Flush() {
    if (const int err = WriteAll(scratch_, buffer_))
      FatalError(CodeOfErrno(SystemWork::kWrite, err));
    buffer_.clear();
  }

  void Refill() {
    buffer_.resize(kScratchPiece);
    next_ = 0;
    ssize_t got;
    do {
      got = read(scratch_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    // Every contact's line was written: an end before it is a fault of the file.
    if (got <= 0) FatalError(CodeOfErrno(SystemWork::kRead, got < 0 ? errno : EIO));
    buffer_.resize(static_cast<std::size_t>(got));
  }

  const std::size_t batch_;
  const std::function<std::string()> folder_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<SoughtRecord> sought_[2];  // the batch filling and the one looked for
  int filling_ = 0;
  std::string key_;
  std::vector<std::int64_t> lines_;  // of the last batch in, until it is spilled
  FinderTables tables_;              // the finder's, for one batch at a time
  std::size_t batches_ = 0;          // launched
  bool collected_ = false;           // one batch is in: facts_ holds
  NamesFacts facts_;                 // the same from every reading
  bool any_new_ = false;
  int scratch_ = -1;
  std::string buffer_;                 // to write to the scratch file, or read from it
  std::size_t next_ = 0;               // in lines_, or in buffer_
  std::future<FoundRecords> finding_;  // the batch being looked for
};

}  // namespace

ImportPlan PlanImport(const std::vector<Contact>& contacts, const NamesFile& names,
                      const Cp437Converter& converter, const ImportSettings& settings) {
  // The first line of names.dat that holds each record.
  std::unordered_map<std::string, std::int64_t> first_line;
  for (const NamesLine& line : names.lines) {
    if (line.IsRecord()) first_line.emplace(RecordKey(line.Record()), line.number);
  }
  Planner planner(converter, settings);
  ImportedRecord r;
  RefusedContact refused;
  SkippedContact skipped;
  ImportPlan plan;
  for (const Contact& contact : contacts) {
    switch (planner.Plan(contact, r, refused, skipped)) {
      case Outcome::kAdded:
        if (const auto it = first_line.find(RecordKey(r.record)); it != first_line.end()) {
          plan.refused.push_back(
              {r.line, r.before[0],
               "a duplicate of line " + std::to_string(it->second) + " of names.dat", true});
        } else {
          plan.added.push_back(r);
        }
        break;
      case Outcome::kRefused:
        plan.refused.push_back(refused);
        break;
      case Outcome::kSkipped:
        plan.skipped.push_back(skipped);
        break;
    }
  }
  Finish(plan);
  return plan;
}

ImportResult ImportContacts(NamesStore& store, const ContactPass& contacts, bool write,
                            ImportReport& report, const ImportSettings& settings) {
  const Cp437Converter converter;
  Planner planner(converter, settings);
  ImportedRecord r;
  RefusedContact refused;
  SkippedContact skipped;
  ImportResult result = ImportResult::kDone;
  // The first line of names.dat that holds each record the contacts would add, in the order
  // of the file, found in readings of names.dat that look for a batch of them at once. None
  // while names.dat is not read or holds nothing.
  FirstLines first_lines(settings.batch, [&store] { return PlaceOfNames(store.dir()).dir; });
  bool checked = false;
  const auto read = [&](int fd, std::uint64_t size, NamesFacts& facts) {
    first_lines.Start(fd, size);
    try {
      if (size > 0) {
        PlanAll(contacts, settings, planner, [&](const PlannedContact& p) {
          if (p.outcome == Outcome::kAdded) first_lines.Seek(p.record.record);
          return true;
        });
      }
    } catch (...) {
      first_lines.Stop();
      throw;
    }
    first_lines.Finish(facts);
    checked = size > 0;
  };
  // What is told of one planned contact, and its record written; false once writing fails.
  const auto tell = [&](Outcome outcome, const ImportedRecord& r, const RefusedContact& refused,
                        const SkippedContact& skipped,
                        const std::function<bool(const Text&)>* records) {
    switch (outcome) {
      case Outcome::kAdded:
        if (const std::int64_t first = checked ? first_lines.Next() : 0) {
          report.Refused({r.line, r.before[0],
                          "a duplicate of line " + std::to_string(first) + " of names.dat", true});
          return true;
        }
        report.Added(r);
        return !records || (*records)(r.text);
      case Outcome::kRefused:
        report.Refused(refused);
        return true;
      case Outcome::kSkipped:
        report.Skipped(skipped);
        return true;
    }
    return true;
  };
  // The report of every contact, in the order of the file, and the records added into
  // `records` (nothing when it is null); stops at the first failure to write.
  const auto report_all = [&](const std::function<bool(const Text&)>* records) {
    first_lines.Rewind();
    PlanAll(contacts, settings, planner, [&](const PlannedContact& p) {
      return tell(p.outcome, p.record, p.refused, p.skipped, records);
    });
  };
  // Whether any contact would be added: where names.dat was checked, known already;
  // otherwise the first contact that would be is enough.
  const auto adds_any = [&] {
    if (checked) return first_lines.AnyNew();
    bool any = false;
    contacts([&](const Contact& contact) {
      any = planner.Plan(contact, r, refused, skipped) == Outcome::kAdded;
      return !any;
    });
    return any;
  };
  std::exception_ptr unread;
  const auto added = [&](const NamesFacts* facts) -> std::optional<std::function<int(int)>> {
    if (facts && facts->bare_line_feeds) {
      result = ImportResult::kLineFeeds;
      return std::nullopt;
    }
    if (!write || !adds_any()) {
      report_all(nullptr);
      return std::nullopt;
    }
    const bool open_line = facts && facts->last_line_open;
    return [&, open_line](int fd) {
      std::string piece = open_line ? "\r\n" : "";
      int err = 0;
      const std::function<bool(const Text&)> records = [&](const Text& line) {
        piece += line;
        if (piece.size() >= kRecordPiece) {
          err = WriteAll(fd, piece);
          piece.clear();
        }
        return err == 0;
      };
      try {
        report_all(&records);
      } catch (...) {
        // Contacts that cannot be read again as they were (the file changed meanwhile): the
        // new file is not put in place, and the reading's own fault is what is told.
        unread = std::current_exception();
        return EIO;
      }
      if (err == 0) err = WriteAll(fd, piece);
      return err;
    };
  };
  if (write) {
    try {
      store.AddRecords(read, added);
    } catch (...) {
      if (unread) std::rethrow_exception(unread);
      throw;
    }
  } else {
    const std::optional<NamesFacts> facts = store.ReadWhole(read);
    added(facts ? &*facts : nullptr);
  }
  return result;
}

ImportResult ImportContacts(NamesStore& store, const std::vector<Contact>& contacts, bool write,
                            ImportPlan& plan, const ImportSettings& settings) {
  plan = {};
  PlanReport report(plan);
  const ImportResult result = ImportContacts(store, PassOver(contacts), write, report, settings);
  Finish(plan);
  return result;
}

ImportResult ImportContacts(const std::string& dir, const std::vector<Contact>& contacts,
                            bool write, const std::function<void()>& busy, ImportPlan& plan,
                            const ImportSettings& settings) {
  NamesStore store(dir, busy);
  return ImportContacts(store, contacts, write, plan, settings);
}

}  // namespace tavex
