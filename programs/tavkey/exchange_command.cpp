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
#include "console/files/data_files.h"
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

// The file to import, opened once and read in blocks from any offset as the readers ask.
class InputFile : public ByteBlocks {
 public:
  explicit InputFile(const std::string& file) : path_(ShownText(file)) {
    // Non-blocking, so that a FIFO without a writer is refused at once rather than waited on.
    fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) throw CommandFailure{path_ + ": " + std::strerror(errno)};
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd_);
      throw CommandFailure{path_ + ": not a regular file"};
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxImportBytes) {
      close(fd_);
      throw CommandFailure{path_ + ": larger than " + std::to_string(kMaxImportBytes >> 20) +
                           " MiB, too large to import"};
    }
    st_ = st;
  }
  ~InputFile() override { close(fd_); }

  // The file is read through more than once: each time it must still be the one the first
  // reading checked, or the report and the records would not be of the same contacts.
  void CheckUnchanged() const {
    struct stat now;
    if (fstat(fd_, &now) != 0 || now.st_size != st_.st_size ||
        now.st_mtim.tv_sec != st_.st_mtim.tv_sec || now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec) {
      throw CommandFailure{path_ + ": changed while it was being imported; nothing imported"};
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t ReadAt(std::uint64_t offset, char* to, std::size_t n) override {
    // Each reading through starts at the beginning.
    if (offset == 0) CheckUnchanged();
    const long got = ReadFileAt(fd_, offset, reinterpret_cast<std::uint8_t*>(to), n);
    if (got < 0) throw CommandFailure{path_ + ": " + std::strerror(errno)};
    // Past the limit now: it grew while being read.
    if (offset + static_cast<std::uint64_t>(got) > kMaxImportBytes) {
      throw CommandFailure{path_ + ": too large to import"};
    }
    return static_cast<std::size_t>(got);
  }

 private:
  std::string path_;
  int fd_ = -1;
  struct stat st_ {};
};

ExportKind KindOf(const std::string& file) {
  if (EndsWith(file, ".csv")) return ExportKind::kCsv;
  if (EndsWith(file, ".vcf") || EndsWith(file, ".vcard")) return ExportKind::kVCard;
  if (EndsWith(file, ".abook") || EndsWith(file, "/addressbook") || file == "addressbook") {
    return ExportKind::kAbook;
  }
  return ExportKind::kUnknown;
}

// The report, a line a contact as the import goes, and its counts for the last line.
class CommandReport : public ImportReport {
 public:
  CommandReport(std::ostream& out, bool dry_run) : out_(out), dry_run_(dry_run) {}

  void Added(const ImportedRecord& added) override {
    ++added_;
    Line(added.line);
    text_ += dry_run_ ? "would add: " : "added: ";
    const std::string_view record(added.text.data(), added.text.size() - 2);
    if (PlainShort(record)) {
      text_ += record;
    } else {
      text_ += ShownText(Cp437ToUtf8(Text(record)));
    }
    text_ += '\n';
    for (const std::string& note : added.notes) {
      text_ += "    ";
      text_ += ShownText(note);
      text_ += '\n';
    }
    if (added.changed) {
      ++changed_;
      bool any_romanised = false;
      for (int i = 0; i < kFieldCount; ++i) {
        const std::string after = Cp437ToUtf8(FieldOf(added.record, i));
        if (after != added.before[i]) {
          any_romanised |= added.romanised[i];
          text_ += "    ";
          text_ += kFields[i].label;
          text_ += added.romanised[i] ? " romanised: \"" : " converted: \"";
          text_ += ShownText(added.before[i]);
          text_ += "\" -> \"";
          text_ += ShownText(after);
          text_ += "\"\n";
        }
      }
      romanised_ += any_romanised;
    }
    Flush(false);
  }
  void Refused(const RefusedContact& refused) override {
    ++refused_;
    duplicates_ += refused.duplicate;
    Line(refused.line);
    text_ += "refused";
    if (!refused.name.empty()) {
      text_ += " (";
      Append(refused.name);
      text_ += ')';
    }
    text_ += ": ";
    text_ += EscapedText(refused.reason);
    text_ += '\n';
    Flush(false);
  }
  void Skipped(const SkippedContact& skipped) override {
    ++skipped_;
    Line(skipped.line);
    text_ += "skipped (";
    Append(skipped.name);
    text_ += "): no postal address\n";
    Flush(false);
  }

  // The last line; the exit status.
  int End() {
    Flush(true);
    out_ << added_ << (dry_run_ ? " would be added" : " added") << ", " << changed_
         << " of them converted to code page 437";
    if (romanised_ > 0) out_ << " (" << romanised_ << " romanised)";
    out_ << ", " << refused_ << " refused (" << duplicates_
         << (duplicates_ == 1 ? " duplicate" : " duplicates") << ")";
    if (skipped_ > 0) {
      out_ << ", " << skipped_ << " skipped without a postal address (--keep-empty "
           << "brings them in)";
    }
    if (dry_run_) out_ << "; dry run, names.dat not changed";
    out_ << "\n";
    return refused_ == 0 ? kExitDone : kExitPartial;
  }

 private:
  // The report goes out in pieces of this size.
  static constexpr std::size_t kPiece = 1 << 16;

  // Printable ASCII that ShownText would not cut: shown as it is, in code page 437 and UTF-8
  // alike.
  static bool PlainShort(std::string_view text) {
    if (text.size() > kShownTextLimit) return false;
    for (const char c : text) {
      if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
  }
  void Append(std::string_view text) {
    if (PlainShort(text)) {
      text_ += text;
    } else {
      text_ += ShownText(text);
    }
  }
  void Line(int line) {
    text_ += "line ";
    text_ += std::to_string(line);
    text_ += ": ";
  }
  void Flush(bool all) {
    if (!all && text_.size() < kPiece) return;
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

  std::ostream& out_;
  bool dry_run_;
  std::string text_;  // not yet written
  std::size_t added_ = 0, changed_ = 0, romanised_ = 0, refused_ = 0, duplicates_ = 0, skipped_ = 0;
};

int Import(const Options& o, NamesStore& store, std::ostream& out) {
  const std::string& file = o.import_file;
  const auto failed = [&](const InputError& e) {
    return CommandFailure{ShownText(file) +
                          (e.line() > 0 ? ": line " + std::to_string(e.line()) : "") + ": " +
                          e.what() + "; nothing imported"};
  };
  InputFile source(file);
  std::optional<ContactInput> input;
  std::size_t count = 0;
  try {
    input.emplace(source, o.read);
    // Read through once before anything is said, so that a malformed contact anywhere stops
    // the import before its report begins.
    count = input->Count();
  } catch (const InputError& e) {
    throw failed(e);
  }
  out << ShownText(file) << ": " << FormatName(input->format()) << ", " << count
      << (count == 1 ? " contact" : " contacts");
  if (input->guessed()) {
    out << ", read as " << input->charset()
        << " (not UTF-8 and no byte-order mark; --charset NAME reads another)";
  } else if (!input->charset().empty()) {
    out << ", read as " << ShownText(input->charset());
  }
  out << "\n";
  CommandReport report(out, o.dry_run);
  const ContactPass contacts = [&](const ContactTake& take) {
    source.CheckUnchanged();
    try {
      input->ForEach(take);
    } catch (const InputError& e) {
      throw failed(e);
    }
    source.CheckUnchanged();
  };
  if (ImportContacts(store, contacts, !o.dry_run, report, o.import) == ImportResult::kLineFeeds) {
    throw CommandFailure{
        "names.dat has LF line ends; start tavkey to convert it to CR LF first; nothing "
        "imported"};
  }
  return report.End();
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
