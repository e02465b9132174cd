// Two writers of one names.dat, one of them reaching it through a symbolic link from another
// folder: every save is serialised with the other, nothing is lost and every report is true.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/testing/fatal_code.h"
#include "console/testing/held_child.h"
#include "console/testing/temp_dir.h"
#include "programs/tavkey/exchange_command.h"
#include "store/names_store.h"

namespace tavex {
namespace {

using testing::FatalCodeOf;
using testing::HeldChild;
using testing::TempDir;

constexpr int kRounds = 20;
constexpr int kPerImport = 5;

enum class Work { kImport, kAdd, kChange };
enum class Side { kReal, kLinked };  // B, which holds names.dat, or A, which links to it

struct Writer {
  Work work;
  Side side;
};

struct PairCase {
  const char* name;
  Writer held;     // stopped before its rename while the other starts
  Writer running;  // starts while the held one is half way
};

// A: names.dat -> ../B/names.dat. The first line counts the changes made.
class TwoWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write("B/names.dat", "Counter,0,,,\r\n");
    std::filesystem::create_directories(root_.File("A"));
    std::filesystem::create_symlink("../B/names.dat", root_.File("A/names.dat"));
  }

  std::string Dir(Side side) const { return root_.File(side == Side::kReal ? "B" : "A"); }

  static std::string Tag(const Writer& w, int round) {
    return std::string(w.side == Side::kReal ? "B" : "A") + std::to_string(round);
  }

  // Does the work and gives back "" when its report is true to what it claims (an import
  // that says "5 added" with status 0, a save that says saved), else what it said. `busy` is
  // called when it has to wait for the other writer.
  std::string Do(const Writer& w, int round, const std::function<void()>& busy) const {
    const std::string tag = Tag(w, round);
    switch (w.work) {
      case Work::kImport: {
        std::string csv = "Name,City\n";
        for (int i = 0; i < kPerImport; ++i)
          csv += "Imp " + tag + "-" + std::to_string(i) + ",Town\n";
        root_.Write("in-" + tag + ".csv", csv);
        // The import tells of its wait on its error stream, a line at a time.
        struct Watch : std::stringbuf {
          std::function<void()> busy;
          int sync() override {
            if (busy && str().find("waiting") != std::string::npos) std::exchange(busy, {})();
            return 0;
          }
        } watch;
        watch.busy = busy;
        std::ostream err(&watch);
        std::ostringstream out;
        const int status = RunExchangeCommand({"--import", root_.File("in-" + tag + ".csv")},
                                              Dir(w.side), out, err);
        const std::string added = std::to_string(kPerImport) + " added, 0 of them";
        if (status == kExitDone && out.str().find(added) != std::string::npos) return "";
        return "import status " + std::to_string(status) + ": " + out.str() + watch.str();
      }
      case Work::kAdd: {
        NamesStore store(Dir(w.side), busy);
        SaveResult result{};
        const int code = FatalCodeOf([&] {
          result = store.Append(NameRecord{"Add " + tag, "Street", "", "", ""}, false);
        });
        if (code == 0 && result == SaveResult::kSaved) return "";
        return "add: error " + std::to_string(code) + ", result " + std::to_string(int(result));
      }
      case Work::kChange: {
        NamesStore store(Dir(w.side), busy);
        SaveResult result{};
        const int code = FatalCodeOf([&] {
          result = store.Replace(1, "Counter," + std::to_string(changes_) + ",,,",
                                 NameRecord{"Counter", std::to_string(changes_ + 1), "", "", ""});
        });
        if (code == 0 && result == SaveResult::kSaved) return "";
        return "change: error " + std::to_string(code) + ", result " + std::to_string(int(result));
      }
    }
    return "?";
  }

  // What a writer whose report was true has put in names.dat.
  void Claim(const Writer& w, int round) {
    const std::string tag = Tag(w, round);
    switch (w.work) {
      case Work::kImport:
        for (int i = 0; i < kPerImport; ++i) {
          claimed_.push_back("Imp " + tag + "-" + std::to_string(i) + ",Town,,,");
        }
        break;
      case Work::kAdd:
        claimed_.push_back("Add " + tag + ",Street,,,");
        break;
      case Work::kChange:
        ++changes_;
        break;
    }
  }

  // What names.dat holds, each line without its line end.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(root_.Read("B/names.dat"));
    for (std::string line; std::getline(in, line, '\n');) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  TempDir root_;
  std::vector<std::string> claimed_;  // every record a writer said it added
  int changes_ = 0;                   // how many changes were said to be saved
};

constexpr PairCase kPairs[] = {
    {"linked_import_then_import", {Work::kImport, Side::kLinked}, {Work::kImport, Side::kReal}},
    {"import_then_linked_import", {Work::kImport, Side::kReal}, {Work::kImport, Side::kLinked}},
    {"import_then_linked_tavkey_add", {Work::kImport, Side::kReal}, {Work::kAdd, Side::kLinked}},
    {"linked_import_then_tavkey_add", {Work::kImport, Side::kLinked}, {Work::kAdd, Side::kReal}},
    {"linked_tavkey_change_then_import",
     {Work::kChange, Side::kLinked},
     {Work::kImport, Side::kReal}},
    {"import_then_linked_tavkey_change",
     {Work::kImport, Side::kReal},
     {Work::kChange, Side::kLinked}},
};

// Each round one writer is stopped just before it puts its new file in place, and the other
// starts: it must wait for the first (its wait lets the first go on) and then build on its
// work. After every round names.dat holds all that was reported as saved.
TEST_F(TwoWriters, TwentyRoundsThroughALinkLoseNothingAndReportTruly) {
  for (int round = 0; round < kRounds; ++round) {
    const PairCase& pair = kPairs[round % std::size(kPairs)];
    SCOPED_TRACE("round " + std::to_string(round) + ": " + pair.name);
    HeldChild child([&](const HeldChild::Hold& hold) {
      SetBeforeRenameHook(hold);
      const std::string failure = Do(pair.held, round, nullptr);
      root_.Write("report", failure);
      _exit(failure.empty() ? 0 : 1);
    });
    ASSERT_TRUE(child.WaitUntilHeld());
    bool waited = false;
    const std::string failure = Do(pair.running, round, [&] {
      waited = true;
      child.Release();
    });
    if (!waited) child.Release();
    const int status = child.Wait();
    EXPECT_TRUE(waited) << "the second writer did not wait for the first";
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << root_.Read("report");
    Claim(pair.held, round);
    Claim(pair.running, round);

    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Counter," + std::to_string(changes_) + ",,,");
    for (const std::string& record : claimed_) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), record), 1) << record;
    }
    EXPECT_EQ(lines.size(), 1 + claimed_.size());
    EXPECT_TRUE(std::filesystem::is_symlink(root_.File("A/names.dat")));
    EXPECT_FALSE(root_.Exists("A/names.new") || root_.Exists("B/names.new"));
    if (HasFailure()) break;
  }
}

// The same writers left to run at once, twenty times each, with nothing to order them but the
// lock: every record either side reported as added is in the file, once.
TEST_F(TwoWriters, TwentyRoundsEachRunningFreelyAtOnceLoseNothing) {
  const std::pair<Writer, Writer> pairs[] = {
      {{Work::kImport, Side::kLinked}, {Work::kImport, Side::kReal}},
      {{Work::kAdd, Side::kLinked}, {Work::kImport, Side::kReal}},
      {{Work::kImport, Side::kLinked}, {Work::kAdd, Side::kReal}},
  };
  int first_round = 100;
  for (const auto& [one, other] : pairs) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (const Writer& w : {one, other}) {
      const pid_t pid = fork();
      if (pid == 0) {
        char go;
        if (read(start[0], &go, 1) != 1) _exit(2);
        for (int round = first_round; round < first_round + kRounds; ++round) {
          const std::string failure = Do(w, round, nullptr);
          if (!failure.empty()) {
            root_.Write("report-" + Tag(w, round), failure);
            _exit(1);
          }
        }
        _exit(0);
      }
      children.push_back(pid);
    }
    ASSERT_EQ(write(start[1], "gg", 2), 2);
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int round = first_round; round < first_round + kRounds; ++round) {
      Claim(one, round);
      Claim(other, round);
    }
    first_round += 100;
  }
  const std::vector<std::string> lines = Lines();
  for (const std::string& record : claimed_) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), record), 1) << record;
  }
  EXPECT_EQ(lines.size(), 1 + claimed_.size());
  EXPECT_FALSE(root_.Exists("A/names.new") || root_.Exists("B/names.new"));
}

}  // namespace
}  // namespace tavex
