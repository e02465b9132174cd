#include "printing/cups/testing/private_cupsd.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "console/testing/loopback.h"
#include "console/testing/stop_child.h"

namespace tavex::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr auto kStartWait = std::chrono::seconds(15);
constexpr auto kStopWait = std::chrono::seconds(5);

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

fs::path MakeFolder() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavex-cupsd-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  // The filters and backends run as lp and must reach the spool.
  fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  return pattern;
}

bool Answers(int port) {
  http_t* http =
      httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 200, nullptr);
  if (!http) return false;
  httpClose(http);
  return true;
}

}  // namespace

int FreeLoopbackPort() {
  const LoopbackSocket s = ListenOnLoopback(0);
  close(s.fd);
  return s.port;
}

PrivateCupsd::PrivateCupsd() {
  if (access(kCupsd, X_OK) != 0) {
    problem_ = std::string(kCupsd) + " is not installed (Debian package cups-daemon)";
    return;
  }
  installed_ = true;
  folder_ = MakeFolder();
  if (folder_.empty()) {
    problem_ = "no temporary folder";
    return;
  }
  // The free port is free when chosen; another program may take it before cupsd binds it.
  for (int attempt = 0; attempt < 3 && !Start(); ++attempt) {
  }
}

PrivateCupsd::~PrivateCupsd() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

std::string PrivateCupsd::Server() const {
  return "127.0.0.1:" + std::to_string(port_);
}

bool PrivateCupsd::Start() {
  problem_.clear();
  for (const char* sub : {"root/ppd", "spool/tmp", "cache", "state", "log"}) {
    fs::create_directories(folder_ / sub);
  }
  const std::string f = folder_.string();
  port_ = FreeLoopbackPort();
  // Every file the server writes stays in the folder; the admin operations need no
  // password, which a private server on loopback for one test can afford.
  WriteText(folder_ / "root/cups-files.conf",
            "SystemGroup root\nUser lp\nGroup lp\nFileDevice Yes\n"
            "ServerRoot " +
                f + "/root\nRequestRoot " + f + "/spool\nTempDir " + f + "/spool/tmp\nCacheDir " +
                f + "/cache\nStateDir " + f +
                "/state\n"
                "AccessLog " +
                f + "/log/access_log\nErrorLog " + f +
                "/log/error_log\n"
                "PageLog " +
                f + "/log/page_log\nPrintcap " + f + "/state/printcap\n");
  WriteText(folder_ / "root/cupsd.conf",
            "Listen 127.0.0.1:" + std::to_string(port_) +
                "\nBrowsing No\nBrowseLocalProtocols none\nDefaultAuthType None\n"
                "WebInterface No\nLogLevel info\nAccessLogLevel all\nPreserveJobHistory Yes\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                "  </Limit>\n</Policy>\n");
  const std::string conf = (folder_ / "root/cupsd.conf").string();
  const std::string files = (folder_ / "root/cups-files.conf").string();
  const std::string out = (folder_ / "log/cupsd.out").string();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The server must not outlive a test program that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, 0);
    execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    problem_ = "fork failed";
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers(port_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(folder_ / "log/error_log");
      const std::string said((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
      problem_ = "cupsd ended at start:\n" + said;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  problem_ = "cupsd did not answer on " + Server();
  Stop();
  return true;
}

void PrivateCupsd::Stop() {
  testing::StopChild(pid_, kStopWait);
  pid_ = -1;
}

void PrivateCupsd::RunTool(std::vector<std::string> args) const {
  args.insert(args.begin() + 1, {"-h", Server()});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out = (folder_ / "log/tools.out").string();
  const pid_t child = fork();
  if (child == 0) {
    const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::ifstream log(out);
  const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ADD_FAILURE() << args[0] << " failed: " << said;
}

void PrivateCupsd::AddQueue(const std::string& name, const std::string& device_uri,
                            const std::string& ppd) {
  std::vector<std::string> args{"lpadmin", "-p", name, "-v", device_uri, "-E"};
  if (!ppd.empty()) {
    args.push_back("-P");
    args.push_back(std::string(TAVEX_CUPS_FIXTURES) + "/" + ppd);
  }
  RunTool(args);
}

void PrivateCupsd::SetDefault(const std::string& name) {
  RunTool({"lpadmin", "-d", name});
}

void PrivateCupsd::RejectJobs(const std::string& name) {
  RunTool({"cupsreject", name});
}

void PrivateCupsd::SetOption(const std::string& name, const std::string& option) {
  RunTool({"lpadmin", "-p", name, "-o", option});
}

void PrivateCupsd::Pause(const std::string& name) {
  RunTool({"cupsdisable", name});
}

std::vector<QueuedJob> PrivateCupsd::Jobs(const std::string& queue) const {
  std::vector<QueuedJob> jobs;
  http_t* http =
      httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 2000, nullptr);
  if (!http) return jobs;
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port_,
                   "/printers/%s", queue.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  // The name is shown to the job's owner only.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  static const char* const kWanted[] = {"job-id", "job-name", "document-format", "media",
                                        "orientation-requested"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  ipp_t* answer = cupsDoRequest(http, request, "/");
  bool in_job = false;  // the jobs are groups of attributes between separators
  for (ipp_attribute_t* a = answer ? ippFirstAttribute(answer) : nullptr; a;
       a = ippNextAttribute(answer)) {
    if (ippGetGroupTag(a) != IPP_TAG_JOB) {
      in_job = false;
      continue;
    }
    if (!in_job) jobs.emplace_back();
    in_job = true;
    QueuedJob& job = jobs.back();
    const std::string name = ippGetName(a);
    if (name == "job-id") job.id = ippGetInteger(a, 0);
    if (name == "job-name") job.name = ippGetString(a, 0, nullptr);
    if (name == "document-format") job.format = ippGetString(a, 0, nullptr);
    if (name == "media") job.media = ippGetString(a, 0, nullptr);
    if (name == "orientation-requested") job.orientation = ippGetInteger(a, 0);
  }
  ippDelete(answer);
  httpClose(http);
  std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return jobs;
}

int PrivateCupsd::CountRequests(const std::string& queue, const std::string& operation) const {
  // ... "POST /printers/QUEUE HTTP/1.1" 200 368 Print-Job successful-ok
  std::ifstream log(folder_ / "log/access_log");
  int count = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(" /printers/" + queue + " ") != std::string::npos &&
        line.find(" " + operation + " ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

CupsClientSetting::CupsClientSetting(const std::string& server, const fs::path& home) {
  const std::pair<const char*, const char*> changes[] = {{"CUPS_SERVER", server.c_str()},
                                                         {"HOME", home.c_str()},
                                                         {"LPDEST", nullptr},
                                                         {"PRINTER", nullptr}};
  for (const auto& [name, value] : changes) {
    const char* old = getenv(name);
    saved_.push_back({name, old != nullptr, old ? old : ""});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
}

CupsClientSetting::~CupsClientSetting() {
  for (const Saved& s : saved_) {
    if (s.was_set) {
      setenv(s.name.c_str(), s.value.c_str(), 1);
    } else {
      unsetenv(s.name.c_str());
    }
  }
}

}  // namespace tavex::testing
