#include "programs/tavkey/exchange_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "console/base/fatal.h"
#include "console/base/shown_text.h"
#include "console/base/signal_guard.h"
#include "console/base/whole_files.h"
#include "console/files/data_reader.h"
#include "console/files/parallel_prefilter.h"
#include "console/files/scan_kernels.h"
#include "console/program/command_line.h"
#include "exchange/charset.h"
#include "exchange/contact_reader.h"
#include "exchange/contact_writers.h"
#include "exchange/input_error.h"
#include "exchange/postal_formats.h"
#include "store/names_import.h"
#include "store/record_writer.h"

namespace tavex {

namespace {

constexpr const char* kUsage =
    "usage: tavkey                        edit names.dat on the terminal\n"
    "       tavkey --import FILE [--dry-run] [--charset NAME] [--strict] [--keep-empty]\n"
    "              [--home-country CODE]\n"
    "                                     add the contacts of a CSV, vCard or abook file\n"
    "       tavkey --export FILE.csv [--csv-columns google|thunderbird]\n"
    "       tavkey --export FILE.vcf [--vcard-version 3.0|4.0]\n"
    "       tavkey --export FILE.abook    write every record as CSV, vCard or abook\n"
    "       tavkey --help | --version\n"
    "exit status: 0 done, 1 failed (nothing written), 2 usage, 3 partly done (see report)\n";

constexpr const char* kKnownKinds =
    "the kinds known are .csv (Google Contacts or Thunderbird CSV), .vcf (vCard 3.0 or 4.0) "
    "and .abook (abook's address book)";

enum class ExportKind { kUnknown, kCsv, kVCard, kAbook };

struct Options {
  std::string import_file, export_file;
  bool dry_run = false;
  ReadSettings read;
  ImportSettings import;
  CsvColumns columns = CsvColumns::kGoogle;
  int vcard_version = 3;
};

// A failure the command reports and ends on; nothing has been written when it is thrown.
struct CommandFailure {
  std::string message;
};

bool EndsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[s.size() - n + i];
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != suffix[i]) return false;
  }
  return true;
}

std::string ReadInput(const std::string& file) {
  const std::string path = ShownText(file);
  // Non-blocking, so that a FIFO without a writer is refused at once rather than waited on.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw CommandFailure{path + ": " + std::strerror(errno)};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw CommandFailure{path + ": not a regular file"};
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxImportBytes) {
    close(fd);
    throw CommandFailure{path + ": larger than " + std::to_string(kMaxImportBytes >> 20) +
                         " MiB, too large to import"};
  }
  std::string bytes;
  const int err = ReadAll(fd, bytes, kMaxImportBytes);
  close(fd);
  // Past the limit now: it grew while being read.
  if (err == EFBIG) throw CommandFailure{path + ": too large to import"};
  if (err != 0) throw CommandFailure{path + ": " + std::strerror(err)};
  return bytes;
}

// A record as it goes into names.dat, without its line end, shown in UTF-8.
std::string Shown(const NameRecord& record) {
  Text line = RecordLine(record);
  line.resize(line.size() - 2);
  return ShownText(Cp437ToUtf8(line));
}

ExportKind KindOf(const std::string& file) {
  if (EndsWith(file, ".csv")) return ExportKind::kCsv;
  if (EndsWith(file, ".vcf") || EndsWith(file, ".vcard")) return ExportKind::kVCard;
  if (EndsWith(file, ".abook") || EndsWith(file, "/addressbook") || file == "addressbook") {
    return ExportKind::kAbook;
  }
  return ExportKind::kUnknown;
}

int Import(const Options& o, NamesStore& store, std::ostream& out) {
  const std::string& file = o.import_file;
  const bool dry_run = o.dry_run;
  ContactList list;
  try {
    list = ReadContacts(ReadInput(file), o.read);
  } catch (const InputError& e) {
    throw CommandFailure{ShownText(file) +
                         (e.line() > 0 ? ": line " + std::to_string(e.line()) : "") + ": " +
                         e.what() + "; nothing imported"};
  }
  out << ShownText(file) << ": " << FormatName(list.format) << ", " << list.contacts.size()
      << (list.contacts.size() == 1 ? " contact" : " contacts");
  if (list.guessed) {
    out << ", read as " << list.charset
        << " (not UTF-8 and no byte-order mark; --charset NAME reads another)";
  } else if (!list.charset.empty()) {
    out << ", read as " << ShownText(list.charset);
  }
  out << "\n";
  ImportPlan plan;
  if (ImportContacts(store, list.contacts, !dry_run, plan, o.import) == ImportResult::kLineFeeds) {
    throw CommandFailure{
        "names.dat has LF line ends; start tavkey to convert it to CR LF first; nothing "
        "imported"};
  }
  const char* verb = dry_run ? "would add" : "added";
  // Added, refused and skipped contacts in the order of the file.
  std::size_t changed = 0, romanised = 0, duplicates = 0, a = 0, r = 0, s = 0;
  const auto line_of = [](const auto& list, std::size_t i) {
    return i < list.size() ? list[i].line : std::numeric_limits<int>::max();
  };
  while (a < plan.added.size() || r < plan.refused.size() || s < plan.skipped.size()) {
    const int next =
        std::min({line_of(plan.added, a), line_of(plan.refused, r), line_of(plan.skipped, s)});
    if (line_of(plan.skipped, s) == next) {
      const SkippedContact& skipped = plan.skipped[s++];
      out << "line " << skipped.line << ": skipped (" << ShownText(skipped.name)
          << "): no postal address\n";
    } else if (line_of(plan.added, a) == next) {
      const ImportedRecord& added = plan.added[a++];
      out << "line " << added.line << ": " << verb << ": " << Shown(added.record) << "\n";
      for (const std::string& note : added.notes) out << "    " << ShownText(note) << "\n";
      if (!added.changed) continue;
      ++changed;
      bool any_romanised = false;
      for (int i = 0; i < kFieldCount; ++i) {
        const std::string after = Cp437ToUtf8(FieldOf(added.record, i));
        if (after != added.before[i]) {
          any_romanised |= added.romanised[i];
          out << "    " << kFields[i].label
              << (added.romanised[i] ? " romanised: \"" : " converted: \"")
              << ShownText(added.before[i]) << "\" -> \"" << ShownText(after) << "\"\n";
        }
      }
      romanised += any_romanised;
    } else {
      const RefusedContact& refused = plan.refused[r++];
      duplicates += refused.duplicate;
      out << "line " << refused.line << ": refused";
      if (!refused.name.empty()) out << " (" << ShownText(refused.name) << ")";
      out << ": " << EscapedText(refused.reason) << "\n";
    }
  }
  out << plan.added.size() << (dry_run ? " would be added" : " added") << ", " << changed
      << " of them converted to code page 437";
  if (romanised > 0) out << " (" << romanised << " romanised)";
  out << ", " << plan.refused.size() << " refused (" << duplicates
      << (duplicates == 1 ? " duplicate" : " duplicates") << ")";
  if (!plan.skipped.empty()) {
    out << ", " << plan.skipped.size() << " skipped without a postal address (--keep-empty "
        << "brings them in)";
  }
  if (dry_run) out << "; dry run, names.dat not changed";
  out << "\n";
  return plan.refused.empty() ? kExitDone : kExitPartial;
}

// The output is made as names.dat is read, a batch of records at a time. Laying out the
// addresses is the work, so while the next batch is read the one before is laid out in
// slices at once, a thread a slice, each slice into a buffer of its own that keeps its room,
// and the buffers are written in the order of the file by a thread of their own.
constexpr std::size_t kExportBatch = 16384;
constexpr std::size_t kSliceLeast = 1024;

// The processors the program may run on, as the prefilter counts them: a run held to two
// cores by taskset or a container lays out on two threads, not on the machine's count.
unsigned ExportThreads() {
  return ParallelThreads(ParallelPlan{});
}

// The lines of a batch as the file holds them, one after another: reading one takes no
// allocation once the first batch has made the room, and their fields are read by the
// threads that lay them out.
class LineBatch {
 public:
  std::size_t size() const { return ends_.size(); }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  void Add(const StreamLine& line) {
    bytes_ += line.bytes;
    ends_.push_back(bytes_.size());
  }
  // Then the lines may be read: the field scans load bytes past a line's end.
  void Seal() { bytes_.append(kScanSlack, '\0'); }

  // The fields of line i, as the names reader reads them, into `fields`.
  void ReadFields(std::size_t i, std::array<Text, kFieldCount>& fields) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    const std::size_t end = ends_[i];
    DataReader reader(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + begin, end - begin,
                      bytes_.size() - end, std::numeric_limits<std::size_t>::max());
    for (Text& field : fields) {
      if (reader.ReadText(field) == FieldEnd::kNone) field.clear();
    }
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

// Threads that stay for the whole export: each layout thread with its own record writer and
// two output buffers, given a slice of each batch in turn, and one thread that writes the
// buffers of a batch in order while the next batch is laid out and the one after it read.
class LayoutThreads {
 public:
  using Work = std::function<void(RecordWriter&, std::array<Text, kFieldCount>& fields,
                                  std::size_t from, std::size_t to, std::string&)>;
  using Write = std::function<void(const std::string&)>;

  LayoutThreads(unsigned count, const LayoutSettings& layout, Work work, Write write)
      : work_(std::move(work)), write_(std::move(write)) {
    for (unsigned k = 0; k < count; ++k) workers_.push_back(std::make_unique<Worker>(layout));
    for (unsigned k = 0; k < count; ++k) threads_.emplace_back([this, k] { Lay(k); });
    threads_.emplace_back([this] { WriteOut(); });
  }
  ~LayoutThreads() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Lays out the records [0, count) of the next batch in slices, once the buffers it takes
  // are written.
  void Start(std::size_t count) {
    std::unique_lock lock(mutex_);
    const std::uint64_t round = laid_ + 1;
    changed_.wait(lock, [&] { return written_ + 2 >= round; });
    count_ = count;
    slices_[round % 2] = std::clamp<std::size_t>(count / kSliceLeast, 1, workers_.size());
    busy_ = slices_[round % 2];
    laid_ = round;
    changed_.notify_all();
  }
  // Waits for the batch started last and hands it to be written.
  void Finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return busy_ == 0; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    handed_ = laid_;
    changed_.notify_all();
  }
  // Waits until every batch handed is written.
  void Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_ == handed_; });
  }

 private:
  void Lay(unsigned k) {
    std::uint64_t seen = 0;
    for (;;) {
      std::size_t from, to;
      std::string* output;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || (laid_ != seen && k < slices_[laid_ % 2]); });
        if (stop_) return;
        seen = laid_;
        const std::size_t slices = slices_[laid_ % 2];
        const std::size_t step = (count_ + slices - 1) / slices;
        from = std::min(count_, k * step);
        to = std::min(count_, from + step);
        output = &workers_[k]->output[laid_ % 2];
      }
      std::exception_ptr failure;
      try {
        output->clear();
        work_(workers_[k]->writer, workers_[k]->fields, from, to, *output);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard lock(mutex_);
      if (failure && !failure_) failure_ = failure;
      if (--busy_ == 0) changed_.notify_all();
    }
  }

  void WriteOut() {
    for (;;) {
      std::uint64_t round;
      std::size_t slices;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || handed_ > written_; });
        if (stop_) return;
        round = written_ + 1;
        slices = slices_[round % 2];
      }
      for (std::size_t k = 0; k < slices; ++k) write_(workers_[k]->output[round % 2]);
      const std::lock_guard lock(mutex_);
      written_ = round;
      changed_.notify_all();
    }
  }

  // Each on cache lines of its own: the threads change their buffers' sizes all the time.
  struct alignas(64) Worker {
    explicit Worker(const LayoutSettings& layout) : writer(layout) {}
    RecordWriter writer;
    std::array<Text, kFieldCount> fields;
    std::array<std::string, 2> output;  // for batches in turn
  };

  Work work_;
  Write write_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Batches counted from 1: the last one started, handed to be written, and written.
  std::uint64_t laid_ = 0, handed_ = 0, written_ = 0;
  std::size_t count_ = 0, busy_ = 0;
  std::array<std::size_t, 2> slices_{};
  bool stop_ = false;
  std::exception_ptr failure_;
};

int Export(const Options& o, NamesStore& store, std::ostream& out, std::ostream& err) {
  const std::string& file = o.export_file;
  const ExportKind kind = KindOf(file);
  const LayoutSettings& layout = o.import.layout;
  std::string what;
  std::string header;
  if (kind == ExportKind::kCsv) {
    header = CsvHeader(o.columns);
    what = o.columns == CsvColumns::kGoogle ? "CSV (Google Contacts)" : "CSV (Thunderbird)";
  } else if (kind == ExportKind::kVCard) {
    what = o.vcard_version == 4 ? "vCard 4.0" : "vCard 3.0";
  } else {
    header = AbookHeader();
    what = "abook";
  }
  std::int64_t written = 0;
  std::size_t left_out = 0;
  bool exists = false;
  // The batch being read, and the one being laid out meanwhile; `first` numbers its first
  // record (abook's entries).
  LineBatch batch, working;
  std::int64_t first = 0;
  const auto lay_out = [&](RecordWriter& writer, std::array<Text, kFieldCount>& fields,
                           std::size_t from, std::size_t to, std::string& into) {
    for (std::size_t i = from; i < to; ++i) {
      working.ReadFields(i, fields);
      const RecordView r = {fields[0], fields[1], fields[2], fields[3], fields[4]};
      if (kind == ExportKind::kCsv) {
        writer.AppendCsvRow(into, r, o.columns);
      } else if (kind == ExportKind::kVCard) {
        writer.AppendVCard(into, r, o.vcard_version);
      } else {
        writer.AppendAbookEntry(into, r, first + static_cast<std::int64_t>(i));
      }
    }
  };
  const unsigned threads = ExportThreads();
  // SIGTERM, SIGHUP and Ctrl+C wait for the end, so that they leave the old file or the new
  // one and no temporary.
  const SignalGuard held(SignalGuard::Mode::kHold, {SIGTERM, SIGHUP, SIGINT});
  const int error = PutFileInPlaceFrom(file, [&](int fd) {
    // Set by the writing thread, read by this one.
    std::atomic<int> write_error = WriteAll(fd, header);
    const auto write = [&](const std::string& bytes) {
      if (write_error == 0) write_error = WriteAll(fd, bytes);
    };
    std::optional<LayoutThreads> pool;
    if (threads > 1) pool.emplace(threads, layout, lay_out, write);
    RecordWriter writer(layout);  // for one core, on this thread
    std::array<Text, kFieldCount> fields;
    std::string piece;
    // The batch read is laid out while the next one is read; one core lays it out at once.
    bool started = false;
    const auto lay_out_batch = [&] {
      if (started) pool->Finish();
      started = false;
      std::swap(working, batch);
      batch.clear();
      first = written - static_cast<std::int64_t>(working.size());
      if (working.size() == 0) return;
      working.Seal();
      if (pool) {
        pool->Start(working.size());
        started = true;
        return;
      }
      piece.clear();
      lay_out(writer, fields, 0, working.size(), piece);
      write(piece);
    };
    exists = store
                 .ReadLines([&](const StreamLine& line) {
                   if (!line.IsRecord()) {
                     err << "names.dat: line " << line.number << " holds " << line.field_count
                         << " fields, not 5; left out\n";
                     ++left_out;
                     return true;
                   }
                   batch.Add(line);
                   ++written;
                   if (batch.size() < kExportBatch) return true;
                   lay_out_batch();
                   return write_error == 0;
                 })
                 .has_value();
    if (write_error == 0 && !exists) {
      throw CommandFailure{"names.dat does not exist here; nothing exported"};
    }
    lay_out_batch();
    lay_out_batch();
    if (pool) pool->Drain();
    return write_error.load();
  });
  if (error != 0) throw CommandFailure{ShownText(file) + ": " + std::strerror(error)};
  out << ShownText(file) << ": " << written << (written == 1 ? " record" : " records")
      << " written as " << what << "\n";
  return left_out == 0 ? kExitDone : kExitPartial;
}

}  // namespace

int RunExchangeCommand(const std::vector<std::string>& args, const std::string& dir,
                       std::ostream& out, std::ostream& err) {
  Options o;
  bool usage_error = args.empty();
  bool import_only = false, csv_only = false, vcard_only = false;
  std::string& import_file = o.import_file;
  std::string& export_file = o.export_file;
  for (std::size_t i = 0; i < args.size() && !usage_error; ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--dry-run" || a == "-n") {
      o.dry_run = import_only = true;
    } else if (a == "--strict") {
      o.import.strict = import_only = true;
    } else if (a == "--keep-empty") {
      o.import.keep_empty = import_only = true;
    } else if (a == "--charset" && has_value) {
      o.read.charset = args[++i];
      import_only = true;
    } else if (a == "--home-country" && has_value) {
      const std::string& code = args[++i];
      const PostalFormat* format = FindPostalFormat(code);
      if (!format) {
        err << "tavkey: --home-country " << ShownText(code) << ": not a country this table knows\n";
        usage_error = true;
        break;
      }
      o.import.layout.home_country = format->code;
    } else if (a == "--csv-columns" && has_value) {
      const std::string& v = args[++i];
      usage_error |= v != "google" && v != "thunderbird";
      o.columns = v == "thunderbird" ? CsvColumns::kThunderbird : CsvColumns::kGoogle;
      csv_only = true;
    } else if (a == "--vcard-version" && has_value) {
      const std::string& v = args[++i];
      usage_error |= v != "3.0" && v != "4.0" && v != "3" && v != "4";
      o.vcard_version = v[0] == '4' ? 4 : 3;
      vcard_only = true;
    } else if ((a == "--import" || a == "--export") && has_value && import_file.empty() &&
               export_file.empty()) {
      (a == "--import" ? import_file : export_file) = args[++i];
    } else if (const auto status = AnswerStandardOption({a}, "tavkey", kUsage, out)) {
      return *status;
    } else {
      usage_error = true;
    }
  }
  usage_error |= import_file.empty() && export_file.empty();
  usage_error |= !export_file.empty() && import_only;
  usage_error |= !import_file.empty() && (csv_only || vcard_only);
  if (!usage_error && !export_file.empty()) {
    const ExportKind kind = KindOf(export_file);
    if (kind == ExportKind::kUnknown) {
      err << "tavkey: " << ShownText(export_file) << ": not a kind of file tavkey writes; "
          << kKnownKinds << "\n";
      usage_error = true;
    }
    usage_error |=
        (csv_only && kind != ExportKind::kCsv) || (vcard_only && kind != ExportKind::kVCard);
  }
  if (!usage_error && !o.read.charset.empty()) {
    try {
      ConvertToUtf8("", o.read.charset, 0);
    } catch (const InputError& e) {
      err << "tavkey: --charset " << ShownText(o.read.charset) << ": " << ShownText(e.what())
          << "\n";
      return kExitUsage;
    }
  }
  if (usage_error) {
    err << kUsage;
    return kExitUsage;
  }
  int status = kExitFailed;
  std::optional<ProgramEnd> fault;
  NamesStore store(
      dir, [&] { err << "names.dat is being saved by another TAVKEY - waiting..." << std::endl; });
  try {
    // The names store ends on a fault the way the screens do; without a screen, that ending
    // is the report.
    fault = CatchFatalError(
        [&] { status = import_file.empty() ? Export(o, store, out, err) : Import(o, store, out); });
  } catch (const std::bad_alloc&) {
    err << "tavkey: " << ShownText(import_file.empty() ? export_file : import_file)
        << ": not enough memory; nothing written\n";
  } catch (const CommandFailure& f) {
    err << "tavkey: " << f.message << "\n";
  }
  if (fault) {
    err << "tavkey: " << ShownText(store.fault_file()) << ": " << ErrorMessage(fault->code)
        << "; nothing written\n";
  }
  return status;
}

}  // namespace tavex
