#include "sync/testing/private_radicale.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "console/testing/loopback.h"
#include "console/testing/stop_child.h"

namespace tavex::testing {

namespace {

constexpr const char* kRadicale = "/usr/bin/radicale";
constexpr auto kStartWait = std::chrono::seconds(20);
constexpr auto kStopWait = std::chrono::seconds(5);

bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

int FreePort() {
  const LoopbackSocket s = ListenOnLoopback(1);
  close(s.fd);
  return s.port;
}

std::map<std::string, std::string> ReadCards(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(dir, ignored)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || !name.ends_with(".vcf")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return out;
}

// Runs a command with its output kept in `log`; its exit status, or -1.
int RunLogged(std::vector<std::string> args, const std::string& log) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, colon - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

}  // namespace

PrivateRadicale::PrivateRadicale() {
  if (access(kRadicale, X_OK) != 0 || !OnPath("vdirsyncer")) {
    problem_ = "radicale or vdirsyncer is not installed (Debian's radicale and vdirsyncer)";
    return;
  }
  installed_ = true;
  port_ = FreePort();
  const std::string f = folder_.path();
  folder_.Write("store/collection-root/tavex/book/.Radicale.props", "{\"tag\": \"VADDRESSBOOK\"}");
  // Anyone may use this server: it is on loopback, for one test.
  folder_.Write("radicale.conf", "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                                     "\n[auth]\ntype = none\n[rights]\ntype = authenticated\n"
                                     "[storage]\nfilesystem_folder = " +
                                     f + "/store\n[logging]\nlevel = warning\n");
  Start();
}

PrivateRadicale::~PrivateRadicale() {
  Stop();
}

std::string PrivateRadicale::Book() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/tavex/book/";
}

std::map<std::string, std::string> PrivateRadicale::StoredCards() const {
  return ReadCards(folder_.File("store/collection-root/tavex/book"));
}

void PrivateRadicale::Start() {
  if (!installed_ || pid_ > 0) return;
  const std::string conf = folder_.File("radicale.conf");
  const std::string log = folder_.File("radicale.log");
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The server must not outlive a test program that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, 0);
    execl(kRadicale, kRadicale, "--config", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    problem_ = "fork failed";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers(port_)) {
      problem_.clear();
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      problem_ = "radicale ended at start:\n" + folder_.Read("radicale.log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  problem_ = "radicale did not answer on " + Book();
  Stop();
}

void PrivateRadicale::Stop() {
  testing::StopChild(pid_, kStopWait);
  pid_ = -1;
}

Phone::Phone(const std::string& book) {
  const std::string f = folder_.path();
  std::filesystem::create_directories(f + "/cards");
  std::filesystem::create_directories(f + "/status");
  folder_.Write("vdirsyncer.conf",
                "[general]\nstatus_path = \"" + f +
                    "/status/\"\n[pair phone]\na = \"phone_cards\"\nb = \"phone_server\"\n"
                    "collections = null\nconflict_resolution = \"b wins\"\n"
                    "[storage phone_cards]\ntype = \"filesystem\"\npath = \"" +
                    f +
                    "/cards/\"\nfileext = \".vcf\"\n"
                    "[storage phone_server]\ntype = \"carddav\"\nurl = \"" +
                    book + "\"\n");
  const int status =
      RunLogged({"vdirsyncer", "-c", folder_.File("vdirsyncer.conf"), "discover", "phone"},
                folder_.File("vdirsyncer.log"));
  EXPECT_EQ(status, 0) << folder_.Read("vdirsyncer.log");
}

void Phone::Write(const std::string& file, const std::optional<std::string>& bytes) const {
  if (bytes) {
    folder_.Write("cards/" + file, *bytes);
  } else {
    std::filesystem::remove(folder_.File("cards/" + file));
  }
}

std::map<std::string, std::string> Phone::Cards() const {
  return ReadCards(folder_.File("cards"));
}

void Phone::Sync() const {
  const int status = RunLogged({"vdirsyncer", "-c", folder_.File("vdirsyncer.conf"), "sync"},
                               folder_.File("vdirsyncer.log"));
  EXPECT_EQ(status, 0) << folder_.Read("vdirsyncer.log");
}

}  // namespace tavex::testing
