// A cupsd of the test's own: its configuration, spool and logs in a temporary folder, listening
// on a free loopback port, stopped (and the folder removed) when the object goes, also when a
// test fails; if the test program dies, the kernel stops it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavex::testing {

// A job as the server keeps it, completed ones too.
struct QueuedJob {
  int id = 0;
  std::string name;
  std::string format;  // document-format
  std::string media;
  int orientation = 0;  // orientation-requested: 3 portrait, 4 landscape
};

class PrivateCupsd {
 public:
  PrivateCupsd();
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // False when this machine has no cupsd: the tests that need one are skipped then. When it
  // has one, a server that does not start is a failure, never a skip.
  bool installed() const { return installed_; }
  // Empty when the server runs; else why not.
  const std::string& problem() const { return problem_; }
  // "127.0.0.1:PORT", for CUPS_SERVER.
  std::string Server() const;

  // A queue sending to device_uri: raw without a PPD, else driven by a PPD of testing/.
  void AddQueue(const std::string& name, const std::string& device_uri,
                const std::string& ppd = "");
  void SetDefault(const std::string& name);
  void RejectJobs(const std::string& name);
  void Pause(const std::string& name);
  // lpadmin -o NAME=VALUE for the queue.
  void SetOption(const std::string& name, const std::string& option);
  // Oldest first.
  std::vector<QueuedJob> Jobs(const std::string& queue) const;
  // How many requests of an IPP operation ("Print-Job") for the queue the server has had, from
  // its access log: refused ones too.
  int CountRequests(const std::string& queue, const std::string& operation) const;

  void Stop();
  const std::filesystem::path& folder() const { return folder_; }

 private:
  // Starts cupsd on a free port; false when it ended at once (the port was taken meanwhile).
  bool Start();
  // Runs a CUPS command against this server; the test fails when the command does.
  void RunTool(std::vector<std::string> args) const;

  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool installed_ = false;
  std::string problem_;
};

// In a test: skips it when the machine has no cupsd, fails it when the server did not start.
#define TAVEX_REQUIRE_CUPSD(server)                                \
  do {                                                             \
    if (!(server).installed()) GTEST_SKIP() << (server).problem(); \
    ASSERT_TRUE((server).problem().empty()) << (server).problem(); \
  } while (false)

// Points libcups at a server for one test: CUPS_SERVER, a HOME without client files, no
// LPDEST or PRINTER. Puts the environment back afterwards.
class CupsClientSetting {
 public:
  CupsClientSetting(const std::string& server, const std::filesystem::path& home);
  ~CupsClientSetting();
  CupsClientSetting(const CupsClientSetting&) = delete;
  CupsClientSetting& operator=(const CupsClientSetting&) = delete;

 private:
  struct Saved {
    std::string name;
    bool was_set;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// A port on loopback that nothing listens on, as far as anyone can know.
int FreeLoopbackPort();

}  // namespace tavex::testing
