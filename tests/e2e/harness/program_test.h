// The fixture of the end-to-end tests: a directory of the test's own that the program runs in,
// and the program's session on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/testing/temp_dir.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {

// The modes of a fresh terminal, from a program that changes nothing.
inline termios FreshModes() {
  SessionOptions plain;
  plain.argv = {"/bin/true"};
  PtySession baseline(plain);
  EXPECT_EQ(baseline.WaitForExit(), 0);
  return baseline.SlaveTermios();
}

inline void ExpectModes(const termios& actual, const termios& expected) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  EXPECT_EQ(actual.c_cflag, expected.c_cflag);
  EXPECT_EQ(actual.c_cc[VMIN], expected.c_cc[VMIN]);
  EXPECT_EQ(actual.c_cc[VTIME], expected.c_cc[VTIME]);
}

// The text of the 25 rows, top first.
inline std::vector<std::string> ScreenRows(const PtySession& s) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(s.RowText(r));
  return rows;
}

class ProgramTest : public ::testing::Test {
 protected:
  explicit ProgramTest(const std::string& prefix = "tavex-e2e") : dir_(prefix) {}

  // argv run in the test's directory, with the usual environment; a setting of `extra_env`
  // replaces the usual one of the same name.
  SessionOptions Options(std::vector<std::string> argv,
                         const std::vector<std::string>& extra_env = {}) const {
    SessionOptions options;
    options.argv = std::move(argv);
    options.cwd = dir_.path();
    for (const std::string& e : DefaultEnvironment()) {
      const std::string name = e.substr(0, e.find('=') + 1);
      bool replaced = false;
      for (const std::string& s : extra_env) replaced = replaced || s.starts_with(name);
      if (!replaced) options.env.push_back(e);
    }
    options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
    return options;
  }
  PtySession& Start(SessionOptions options) {
    session_ = std::make_unique<PtySession>(std::move(options));
    return *session_;
  }

  void WriteFile(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }
  std::string ReadFile(const std::string& name) const { return dir_.Read(name); }

  // Waits for a text at row, column, then types.
  static void At(PtySession& s, int row, int column, const std::string& text,
                 const std::string& then) {
    ASSERT_TRUE(s.WaitForText(row, column, text)) << s.ScreenDump();
    s.Send(then);
  }

  // From TAVFIND's category menu, a search of the names to the first card that holds `name`.
  static void ToCard(PtySession& s, const std::string& name) {
    At(s, 11, 2, "Enter a letter A-F -->", "a");
    At(s, 12, 2, "Enter a Name", name + "\r");
    ASSERT_TRUE(
        s.WaitForText(15, 5, "Do you wish to <P>rint this envelope, <C>ontinue the search?"))
        << s.ScreenDump();
  }

  testing::TempDir dir_;
  std::unique_ptr<PtySession> session_;  // ended before the directory goes
};

}  // namespace tavex::e2e
