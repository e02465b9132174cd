#include "programs/tavkey/exchange_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "console/base/fatal.h"
#include "console/base/shown_text.h"
#include "console/base/signal_guard.h"
#include "console/base/whole_files.h"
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
    // Each reading through starts at the beginning: the file must still be the one the first
    // reading checked, or the report and the records would not be of the same contacts.
    struct stat now;
    if (offset == 0 &&
        (fstat(fd_, &now) != 0 || now.st_size != st_.st_size ||
         now.st_mtim.tv_sec != st_.st_mtim.tv_sec || now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec)) {
      throw CommandFailure{path_ + ": changed while it was being imported"};
    }
    for (;;) {
      const ssize_t got = pread(fd_, to, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw CommandFailure{path_ + ": " + std::strerror(errno)};
      // Past the limit now: it grew while being read.
      if (offset + static_cast<std::uint64_t>(got) > kMaxImportBytes) {
        throw CommandFailure{path_ + ": too large to import"};
      }
      return static_cast<std::size_t>(got);
    }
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

// The output is made as names.dat is read, a batch of records at a time, and written in large
// pieces. Laying out the addresses is the work, so the records of a batch are laid out in
// slices at once, a thread a slice, and their bytes put together in the order of the file.
constexpr std::size_t kExportPiece = 1 << 20;
constexpr std::size_t kExportBatch = 16384;
constexpr std::size_t kSliceLeast = 1024;

unsigned ExportThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

int Export(const Options& o, NamesStore& store, std::ostream& out, std::ostream& err) {
  const std::string& file = o.export_file;
  const ExportKind kind = KindOf(file);
  const LayoutSettings& layout = o.import.layout;
  std::string what;
  std::string piece;
  if (kind == ExportKind::kCsv) {
    piece = CsvHeader(o.columns);
    what = o.columns == CsvColumns::kGoogle ? "CSV (Google Contacts)" : "CSV (Thunderbird)";
  } else if (kind == ExportKind::kVCard) {
    what = o.vcard_version == 4 ? "vCard 4.0" : "vCard 3.0";
  } else {
    piece = AbookHeader();
    what = "abook";
  }
  std::int64_t written = 0;
  std::size_t left_out = 0;
  bool exists = false;
  const unsigned threads = ExportThreads();
  // The records being read, and those being laid out meanwhile, a slice a thread, each slice
  // into its own part.
  std::vector<RecordFields> batch, working;
  std::vector<std::string> parts;
  std::vector<std::future<void>> running;
  // The records [from, to) of `working`, the first of them numbered `first` (abook's entries).
  const auto lay_out = [&](std::size_t from, std::size_t to, std::int64_t first,
                           std::string& into) {
    for (std::size_t i = from; i < to; ++i) {
      if (kind == ExportKind::kCsv) {
        AppendCsvRow(into, working[i], o.columns, layout);
      } else if (kind == ExportKind::kVCard) {
        AppendVCard(into, working[i], o.vcard_version, layout);
      } else {
        AppendAbookEntry(into, working[i], first + static_cast<std::int64_t>(i), layout);
      }
    }
  };
  // The parts laid out, in their order.
  const auto collect = [&] {
    for (std::size_t k = 0; k < running.size(); ++k) {
      running[k].get();
      piece += parts[k];
    }
    running.clear();
  };
  // The batch read is laid out while the next one is read; one core lays it out at once.
  const auto lay_out_batch = [&] {
    collect();
    working.swap(batch);
    batch.clear();
    const std::int64_t first = written - static_cast<std::int64_t>(working.size());
    if (threads == 1) {
      lay_out(0, working.size(), first, piece);
      return;
    }
    const std::size_t slices = std::clamp<std::size_t>(working.size() / kSliceLeast, 1, threads);
    const std::size_t step = (working.size() + slices - 1) / slices;
    parts.assign(slices, std::string());
    for (std::size_t k = 0; k < slices; ++k) {
      running.push_back(std::async(std::launch::async, lay_out, k * step,
                                   std::min(working.size(), (k + 1) * step), first,
                                   std::ref(parts[k])));
    }
  };
  // SIGTERM, SIGHUP and Ctrl+C wait for the end, so that they leave the old file or the new
  // one and no temporary.
  const SignalGuard held(SignalGuard::Mode::kHold, {SIGTERM, SIGHUP, SIGINT});
  const int error = PutFileInPlaceFrom(file, [&](int fd) {
    int write_error = 0;
    const auto flush = [&] {
      if (write_error == 0) write_error = WriteAll(fd, piece);
      piece.clear();
    };
    exists = store
                 .ReadLines([&](const StreamLine& line) {
                   if (!line.IsRecord()) {
                     err << "names.dat: line " << line.number << " holds " << line.field_count
                         << " fields, not 5; left out\n";
                     ++left_out;
                     return true;
                   }
                   NameRecord r = line.Record();
                   batch.push_back({std::move(r.name), std::move(r.address1), std::move(r.address2),
                                    std::move(r.address3), std::move(r.address4)});
                   ++written;
                   if (batch.size() < kExportBatch) return true;
                   lay_out_batch();
                   if (piece.size() >= kExportPiece) flush();
                   return write_error == 0;
                 })
                 .has_value();
    if (write_error == 0 && !exists) {
      throw CommandFailure{"names.dat does not exist here; nothing exported"};
    }
    lay_out_batch();
    collect();
    flush();
    return write_error;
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
