#include "sync/vdirsyncer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/base/shown_text.h"
#include "console/base/whole_files.h"

namespace tavex {

namespace {

// A value in vdirsyncer's configuration is JSON.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 15];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ConfigText(const std::string& url, const std::string& cards, const std::string& status,
                       bool read_only) {
  std::string text =
      "# vdirsyncer's configuration for tavex sync, written by tavex sync --setup.\n"
      "# A user name and a password command may be added to [storage tavex_server]:\n"
      "#   username = \"NAME\"\n"
      "#   password.fetch = [\"command\", \"pass\", \"show\", \"carddav\"]\n"
      "[general]\n"
      "status_path = " +
      Json(status + "/") +
      "\n\n"
      "[pair tavex]\n"
      "a = \"tavex_cards\"\n"
      "b = \"tavex_server\"\n"
      "collections = null\n"
      // tavex sync runs vdirsyncer just before it reads the cards and just after it writes
      // them, so a card changed on both sides is one changed on the server in between; the
      // server's copy comes down and TAVEX's change goes up again from names.dat.
      "conflict_resolution = \"b wins\"\n";
  if (read_only) text += "partial_sync = \"ignore\"\n";
  text +=
      "\n[storage tavex_cards]\n"
      "type = \"filesystem\"\n"
      "path = " +
      Json(cards + "/") +
      "\n"
      "fileext = \".vcf\"\n\n"
      "[storage tavex_server]\n"
      "type = \"carddav\"\n"
      "url = " +
      Json(url) + "\n";
  if (read_only) text += "read_only = true\n";
  return text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
  const int err = ReplaceFileWith(path, path + ".new", text);
  if (err != 0) throw SyncError("cannot write " + path + ": " + std::strerror(err));
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw SyncError("cannot make " + path + ": " + error.message());
}

// The last lines vdirsyncer wrote, for the report of a failure.
std::string Tail(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::size_t from = text.size();
  for (int lines = 0; lines < 3 && from != std::string::npos && from > 0; ++lines) {
    from = text.rfind('\n', from - 1);
  }
  return EscapedText(from == std::string::npos ? text : text.substr(from + 1));
}

}  // namespace

void SetUpSyncFolder(const SyncFolder& folder, const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    throw SyncError("the address book's URL must start with http:// or https://: " +
                    ShownText(url));
  }
  const std::size_t host = url.find("://") + 3;
  const std::size_t at = url.find('@', host);
  if (at != std::string::npos && url.find(':', host) < at && at < url.find('/', host)) {
    throw SyncError(
        "a password in the URL would be seen by every user of this machine; give the URL "
        "without it and add a password command to " +
        folder.Config());
  }
  MakeFolder(folder.Cards());
  MakeFolder(folder.Status());
  std::string config = ConfigText(url, folder.Cards(), folder.Status(), false);
  // The user's own lines for the server (user name, password command, certificates) stay.
  const std::string old = ReadText(folder.Config());
  const std::size_t section = old.find("\n[storage tavex_server]");
  if (section != std::string::npos) {
    std::size_t at = old.find('\n', section + 1);
    while (at != std::string::npos && at + 1 < old.size() && old[at + 1] != '[') {
      const std::size_t end = old.find('\n', at + 1);
      const std::string line = old.substr(at + 1, end == std::string::npos ? end : end - at - 1);
      if (!line.empty() && line[0] != '#' && !line.starts_with("type ") &&
          !line.starts_with("url ")) {
        config += line + "\n";
      }
      at = end;
    }
  }
  WriteText(folder.Config(), config);
}

std::optional<std::string> SyncBook(const SyncFolder& folder) {
  const std::string text = ReadText(folder.Config());
  if (text.empty()) return std::nullopt;
  const std::string server =
      text.substr(std::min(text.find("\n[storage tavex_server]"), text.size()));
  const std::size_t url = server.find("\nurl = \"");
  if (url == std::string::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = url + 8; i < server.size() && server[i] != '"'; ++i) {
    if (server[i] == '\\' && i + 1 < server.size()) ++i;
    out += server[i];
  }
  return out;
}

void Vdirsyncer::Sync() {
  // vdirsyncer wants the collection discovered once before the first sync.
  if (access((status_ + "/tavex.collections").c_str(), F_OK) != 0) Discover();
  Run("sync");
}

void Vdirsyncer::Discover() {
  // vdirsyncer only warns when the server does not answer: the sync would fail later.
  const std::string output = Run("discover");
  if (output.find("Failed to discover") != std::string::npos) {
    throw SyncError("vdirsyncer found no address book there: " + Tail(output));
  }
}

std::string Vdirsyncer::Run(const std::string& command) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw SyncError("cannot start vdirsyncer: no pipe");
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    throw SyncError("cannot start vdirsyncer: " + std::string(std::strerror(errno)));
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    std::vector<std::string> args = {"vdirsyncer", "-c", config_, "-v", "WARNING", command};
    if (command == "discover") args.push_back("tavex");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    const std::string why = "vdirsyncer cannot be started: " + std::string(std::strerror(errno)) +
                            " (install Debian's vdirsyncer)\n";
    (void)!write(STDERR_FILENO, why.data(), why.size());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
  std::string why = Tail(output);
  if (why.empty()) why = "it ended with status " + std::to_string(WEXITSTATUS(status));
  throw SyncError("vdirsyncer " + command + " failed: " + why);
}

std::string CopyForDryRun(const SyncFolder& folder, const std::string& into) {
  const auto url = SyncBook(folder);
  if (!url) throw SyncError("the folder is not set up for a sync");
  const std::string cards = into + "/cards";
  const std::string status = into + "/status";
  std::error_code error;
  namespace fs = std::filesystem;
  fs::copy(folder.Cards(), cards, fs::copy_options::recursive, error);
  if (!error) fs::copy(folder.Status(), status, fs::copy_options::recursive, error);
  if (error) throw SyncError("cannot copy the cards for a dry run: " + error.message());
  // The collection is found again for the copy's configuration (the copy's own paths, a
  // server only read from).
  fs::remove(status + "/tavex.collections", error);
  const std::string config = into + "/vdirsyncer.conf";
  WriteText(config, ConfigText(*url, cards, status, true));
  return config;
}

}  // namespace tavex

namespace tavex {

void ProbeServer(const SyncFolder& folder, const std::string& scratch) {
  const auto url = SyncBook(folder);
  if (!url) throw SyncError("the folder is not set up for a sync");
  MakeFolder(scratch + "/cards");
  MakeFolder(scratch + "/status");
  const std::string config = scratch + "/vdirsyncer.conf";
  WriteText(config, ConfigText(*url, scratch + "/cards", scratch + "/status", true));
  Vdirsyncer(config, scratch + "/status").Discover();
}

}  // namespace tavex
