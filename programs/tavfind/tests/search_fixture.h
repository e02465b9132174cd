// A fresh Console on a recording terminal, a names.dat in an empty temporary directory, and
// the session as it is when TAVFIND starts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/core/console.h"
#include "console/files/data_files.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/temp_dir.h"
#include "programs/tavfind/state.h"

namespace tavex::testing {

// Attributes of columns first..last of a row, all equal to attr.
inline ::testing::AssertionResult AttrRun(const Screen& screen, int row, int first, int last,
                                          std::uint8_t attr) {
  for (int c = first; c <= last; ++c) {
    if (screen.At(row, c).attr != attr) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << c << ": attribute " << std::hex
             << int{screen.At(row, c).attr} << ", expected " << int{attr};
    }
  }
  return ::testing::AssertionSuccess();
}

// The CR LF lines of a names.dat.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() { TheConsole().terminal = &terminal; }
  ~SearchTest() override {
    TheConsole().tones = nullptr;
    CloseAllFiles();
  }

  void WriteNames(const std::string& bytes) { WriteFile("names.dat", bytes); }
  void WriteFile(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }
  std::string ReadFile(const std::string& name) const { return dir_.Read(name); }

  std::optional<ProgramEnd> Run(const std::function<void()>& body) { return RunUntilEnd(body); }

  // The screens at which a record card waited for its key (not yet the end-of-data question
  // written over the last one).
  std::vector<Screen> CardWaits() const {
    std::vector<Screen> cards;
    for (const auto& s : terminal.waits) {
      if (TrimmedScreenRow(s, 15) == kCardQuestion && TrimmedScreenRow(s, 23).empty())
        cards.push_back(s);
    }
    return cards;
  }
  static constexpr const char* kCardQuestion =
      "    Do you wish to <P>rint this envelope, <C>ontinue the search?";

  const Screen& screen() const { return TheConsole().screen; }
  std::string Row(int row) const { return TrimmedScreenRow(screen(), row); }

  ConsoleFixture console_;  // installs its own double first; ours replaces it
  RecordingTerminal terminal;
  FindSession session;

 private:
  testing::TempDir dir_{"tavfind-test"};
  testing::CurrentDirectory in_dir_{dir_.path()};
};

}  // namespace tavex::testing
