#include "entry/exchange_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "console/fatal.h"
#include "console/program/command_line.h"
#include "console/shown_text.h"
#include "console/tty/signals.h"
#include "console/whole_files.h"
#include "entry/names_import.h"
#include "entry/record_writer.h"
#include "exchange/contact_reader.h"
#include "exchange/contact_writers.h"
#include "exchange/input_error.h"

namespace tavex {

namespace {

constexpr const char* kUsage =
    "usage: tavkey                        edit names.dat on the terminal\n"
    "       tavkey --import FILE [--dry-run]\n"
    "                                     add the contacts of a CSV, vCard or abook file\n"
    "       tavkey --export FILE.csv|FILE.vcf\n"
    "                                     write every record as CSV or vCard 3.0\n"
    "       tavkey --help | --version\n"
    "exit status: 0 done, 1 failed (nothing written), 2 usage, 3 partly done (see report)\n";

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

int Import(const std::string& file, bool dry_run, NamesStore& store, std::ostream& out) {
  ContactList list;
  try {
    list = ReadContacts(ReadInput(file));
  } catch (const InputError& e) {
    throw CommandFailure{ShownText(file) +
                         (e.line() > 0 ? ": line " + std::to_string(e.line()) : "") + ": " +
                         e.what() + "; nothing imported"};
  }
  out << ShownText(file) << ": " << FormatName(list.format) << ", " << list.contacts.size()
      << (list.contacts.size() == 1 ? " contact" : " contacts") << "\n";
  ImportPlan plan;
  if (ImportContacts(store, list.contacts, !dry_run, plan) == ImportResult::kLineFeeds) {
    throw CommandFailure{
        "names.dat has LF line ends; start tavkey to convert it to CR LF first; nothing "
        "imported"};
  }
  const char* verb = dry_run ? "would add" : "added";
  // Added and refused contacts in the order of the file.
  std::size_t changed = 0, duplicates = 0, a = 0, r = 0;
  while (a < plan.added.size() || r < plan.refused.size()) {
    if (r == plan.refused.size() ||
        (a < plan.added.size() && plan.added[a].line < plan.refused[r].line)) {
      const ImportedRecord& added = plan.added[a++];
      out << "line " << added.line << ": " << verb << ": " << Shown(added.record) << "\n";
      if (!added.changed) continue;
      ++changed;
      for (int i = 0; i < kFieldCount; ++i) {
        const std::string after = Cp437ToUtf8(FieldOf(added.record, i));
        if (after != added.before[i]) {
          out << "    " << kFields[i].label << " converted: \"" << ShownText(added.before[i])
              << "\" -> \"" << ShownText(after) << "\"\n";
        }
      }
    } else {
      const RefusedContact& refused = plan.refused[r++];
      duplicates += refused.duplicate;
      out << "line " << refused.line << ": refused";
      if (!refused.name.empty()) out << " (" << ShownText(refused.name) << ")";
      out << ": " << EscapedText(refused.reason) << "\n";
    }
  }
  out << plan.added.size() << (dry_run ? " would be added" : " added") << ", " << changed
      << " of them converted to code page 437, " << plan.refused.size() << " refused ("
      << duplicates << (duplicates == 1 ? " duplicate" : " duplicates") << ")";
  if (dry_run) out << "; dry run, names.dat not changed";
  out << "\n";
  return plan.refused.empty() ? kExitDone : kExitPartial;
}

// Writes the file beside its final name first, so a failure leaves no half of it. SIGTERM,
// SIGHUP and Ctrl+C wait for its end, so that they leave the old file or the new one and no
// temporary.
void WriteOutput(const std::string& path, const std::string& bytes) {
  const SignalGuard held(SignalGuard::Mode::kHold, {SIGTERM, SIGHUP, SIGINT});
  if (const int err = PutFileInPlace(path, bytes)) {
    throw CommandFailure{ShownText(path) + ": " + std::strerror(err)};
  }
}

int Export(const std::string& file, const std::string& dir, std::ostream& out, std::ostream& err) {
  const bool csv = EndsWith(file, ".csv");
  const NamesFile names = LoadNames(dir);
  if (!names.exists) throw CommandFailure{"names.dat does not exist here; nothing exported"};
  std::vector<RecordFields> records;
  std::size_t left_out = 0;
  for (const NamesLine& line : names.lines) {
    if (!line.IsRecord()) {
      err << "names.dat: line " << line.number << " holds " << line.fields.size()
          << " fields, not 5; left out\n";
      ++left_out;
      continue;
    }
    const NameRecord r = line.Record();
    records.push_back({r.name, r.address1, r.address2, r.address3, r.address4});
  }
  WriteOutput(file, csv ? WriteCsv(records) : WriteVCards(records));
  out << ShownText(file) << ": " << records.size() << (records.size() == 1 ? " record" : " records")
      << " written as " << (csv ? "CSV" : "vCard 3.0") << "\n";
  return left_out == 0 ? kExitDone : kExitPartial;
}

}  // namespace

int RunExchangeCommand(const std::vector<std::string>& args, const std::string& dir,
                       std::ostream& out, std::ostream& err) {
  std::string import_file, export_file;
  bool dry_run = false;
  bool usage_error = args.empty();
  for (std::size_t i = 0; i < args.size() && !usage_error; ++i) {
    const std::string& a = args[i];
    if (a == "--dry-run" || a == "-n") {
      dry_run = true;
    } else if ((a == "--import" || a == "--export") && i + 1 < args.size() && import_file.empty() &&
               export_file.empty()) {
      (a == "--import" ? import_file : export_file) = args[++i];
    } else if (const auto status = AnswerStandardOption({a}, "tavkey", kUsage, out)) {
      return *status;
    } else {
      usage_error = true;
    }
  }
  usage_error |= import_file.empty() && export_file.empty();
  usage_error |= !export_file.empty() &&
                 (dry_run || !(EndsWith(export_file, ".csv") || EndsWith(export_file, ".vcf")));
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
    fault = CatchFatalError([&] {
      status = import_file.empty() ? Export(export_file, dir, out, err)
                                   : Import(import_file, dry_run, store, out);
    });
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
