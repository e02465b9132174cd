// A CardDAV server of the test's own: Debian's radicale with its storage in a temporary folder
// and one address book, listening on a free loopback port, stopped when the object goes, also
// when a test fails; if the test program dies, the kernel stops it. And a "phone": another
// client of the same address book, a vdir of its own kept in step by vdirsyncer.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

#include "console/testing/temp_dir.h"

namespace tavex::testing {

class PrivateRadicale {
 public:
  PrivateRadicale();
  ~PrivateRadicale();
  PrivateRadicale(const PrivateRadicale&) = delete;
  PrivateRadicale& operator=(const PrivateRadicale&) = delete;

  // False when this machine has no radicale (or no vdirsyncer): the tests are skipped then.
  bool installed() const { return installed_; }
  // Empty when the server runs; else why not.
  const std::string& problem() const { return problem_; }
  // The address book's URL.
  std::string Book() const;

  // The cards as the server stores them, by file, to show what a sync wrote.
  std::map<std::string, std::string> StoredCards() const;

  void Stop();
  // Again on the same port and storage.
  void Start();

 private:
  TempDir folder_{"tavex-radicale"};
  int port_ = 0;
  pid_t pid_ = -1;
  bool installed_ = false;
  std::string problem_;
};

#define TAVEX_REQUIRE_RADICALE(server)                             \
  do {                                                             \
    if (!(server).installed()) GTEST_SKIP() << (server).problem(); \
    ASSERT_TRUE((server).problem().empty()) << (server).problem(); \
  } while (false)

// Another client of the book: cards edited in its own vdir and synced with vdirsyncer.
class Phone {
 public:
  explicit Phone(const std::string& book);
  void Write(const std::string& file, const std::optional<std::string>& bytes) const;
  std::map<std::string, std::string> Cards() const;
  // vdirsyncer sync; the test fails when it does.
  void Sync() const;

 private:
  TempDir folder_{"tavex-phone"};
};

}  // namespace tavex::testing
