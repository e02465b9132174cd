#include "programs/tavex/sync_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "console/base/fatal.h"
#include "sync/names_sync.h"
#include "sync/sync_state.h"
#include "sync/vdirsyncer.h"

namespace tavex {

namespace {

// A folder under TMPDIR for one run, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavex-sync-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw SyncError("cannot make a folder like " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void SetUp(const SyncFolder& folder, const std::string& url, std::ostream& out) {
  const auto old = SyncBook(folder);
  if (old && *old != url) {
    // What the last sync saw belongs to the other book: the first sync with this one pairs
    // the records with its cards afresh.
    std::error_code ignored;
    std::filesystem::remove_all(folder.Cards(), ignored);
    std::filesystem::remove_all(folder.Status(), ignored);
    std::filesystem::remove(folder.dir + "/" + kSyncStateFileName, ignored);
    out << "The folder synced with " << *old << " before; names.dat is kept as it is.\n";
  }
  SetUpSyncFolder(folder, url);
  Vdirsyncer(folder.Config(), folder.Status()).Discover();
  out << "Set up for the address book " << url << ".\n"
      << "vdirsyncer's configuration is " << folder.Config()
      << " (a user name and a password command go there).\n"
      << "Run tavex sync to bring names.dat and the address book into step (--dry-run first to "
         "see what it would do).\n";
}

void Print(const SyncPlan& plan, bool dry_run, std::ostream& out) {
  for (const SyncChange& c : plan.changes) {
    out << (dry_run ? "dry run: " : "") << DescribeChange(c) << '\n';
  }
  int on_names = 0, on_server = 0;
  for (const SyncChange& c : plan.changes) {
    if (c.kind == SyncChange::Kind::kLeftOut) continue;
    ++(c.on_server ? on_server : on_names);
  }
  if (on_names == 0 && on_server == 0) {
    out << "names.dat and the address book are in step" << (dry_run ? "; nothing would change" : "")
        << ".\n";
  } else {
    out << on_names << (on_names == 1 ? " change" : " changes") << " in names.dat and " << on_server
        << " on the server" << (dry_run ? " would be made; nothing was changed" : "") << ".\n";
  }
}

// One sync of a folder at a time: two would run vdirsyncer on one status and each take the
// other's writes for changes.
class FolderSyncLock {
 public:
  FolderSyncLock(const SyncFolder& folder, std::ostream& err) {
    const std::string path = folder.Base() + "/sync.lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw SyncError("cannot open " + path + ": " + std::strerror(errno));
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    err << "tavex sync: another tavex sync of this folder is running - waiting\n";
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderSyncLock() { close(fd_); }
  FolderSyncLock(const FolderSyncLock&) = delete;
  FolderSyncLock& operator=(const FolderSyncLock&) = delete;

 private:
  int fd_ = -1;
};

SyncPlan SyncOnce(const SyncFolder& folder, const Options& options, std::ostream& err) {
  const FolderSyncLock one_at_a_time(folder, err);
  NamesSyncOptions sync;
  sync.book = *SyncBook(folder);
  sync.dry_run = options.dry_run;
  sync.busy = [&err] { err << "tavex sync: waiting for TAVKEY to finish saving names.dat\n"; };
  const bool terminal = isatty(STDERR_FILENO) == 1;
  // One line, written over as the work goes on, and cleared at the end.
  if (terminal) {
    sync.progress = [&err](std::size_t done, std::size_t total) {
      err << "\r\x1b[Ktavex sync: " << done << " of " << total << " cards written" << std::flush;
    };
    sync.phase = [&err](const char* what) {
      err << "\r\x1b[Ktavex sync: " << what << " ..." << std::flush;
    };
  }
  struct ClearLine {
    bool terminal;
    std::ostream& err;
    ~ClearLine() {
      if (terminal) err << "\r\x1b[K" << std::flush;
    }
  } clear{terminal, err};
  SyncPlan plan;
  const auto fault = CatchFatalError([&] {
    if (options.dry_run) {
      ScratchFolder scratch;
      Vdirsyncer server(CopyForDryRun(folder, scratch.path()), scratch.path() + "/status");
      FolderVdir cards(scratch.path() + "/cards");
      plan = SyncWithServer(folder.dir, server, cards, sync);
    } else {
      Vdirsyncer server(folder.Config(), folder.Status());
      FolderVdir cards(folder.Cards());
      plan = SyncWithServer(folder.dir, server, cards, sync);
    }
  });
  if (fault) {
    throw CommandError("tavex sync: names.dat: " + std::string(ErrorMessage(fault->code)) +
                       "; nothing of it was changed");
  }
  return plan;
}

}  // namespace

int RunSyncCommand(const AddressFolder& folder, const Options& options, std::ostream& out,
                   std::ostream& err) {
  struct stat st {};
  if (stat(folder.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw CommandError("tavex sync: the address folder " + folder.path +
                       " does not exist; start tavex once to make it");
  }
  const SyncFolder sync{folder.path};
  try {
    if (options.setup_url) {
      SetUp(sync, *options.setup_url, out);
      return 0;
    }
    if (!SyncBook(sync)) {
      throw CommandError("tavex sync: " + folder.path +
                         " syncs with no address book yet; set one up with tavex sync --setup URL");
    }
    Print(SyncOnce(sync, options, err), options.dry_run, out);
    return 0;
  } catch (const SyncError& error) {
    throw CommandError("tavex sync: " + std::string(error.what()));
  } catch (const std::runtime_error& error) {
    if (dynamic_cast<const CommandError*>(&error)) throw;
    throw CommandError("tavex sync: " + std::string(error.what()));
  }
}

std::optional<SyncCheck> CheckSync(const std::string& dir) {
  const SyncFolder folder{dir};
  const auto book = SyncBook(folder);
  if (!book) return std::nullopt;
  SyncCheck check;
  check.heading = "Address book: " + *book + " (tavex sync)";
  struct stat st {};
  const std::string state_path = dir + "/" + kSyncStateFileName;
  try {
    if (const auto state = LoadSyncState(dir); state && stat(state_path.c_str(), &st) == 0) {
      char when[64];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&st.st_mtime));
      const std::size_t n = state->contacts.size();
      check.lines.emplace_back(false, "the last sync finished " + std::string(when) + ", with " +
                                          std::to_string(n) + (n == 1 ? " contact" : " contacts") +
                                          " in step.");
    } else {
      check.lines.emplace_back(false, "no sync has finished yet.");
    }
  } catch (const std::runtime_error& error) {
    check.lines.emplace_back(true, std::string(error.what()) + ".");
  }
  try {
    ScratchFolder scratch;
    ProbeServer(folder, scratch.path());
    check.lines.emplace_back(false, "the server answers (nothing was changed).");
  } catch (const SyncError& error) {
    check.lines.emplace_back(true,
                             "the server does not answer: " + std::string(error.what()) + ".");
  }
  return check;
}

}  // namespace tavex
