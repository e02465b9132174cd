// End-to-end sessions written as data: tests/e2e/sessions/NAME.session, one step a line, read
// by one runner (session_test.cpp), so that a failure names its file and line.
//
//   # a comment; blank lines are skipped
//   line FILE TEXT       appends TEXT and CR LF to FILE in the session's folder (before start)
//   start PROGRAM        runs bin/PROGRAM there on an 80x25 pseudo-terminal
//   wait ROW COLUMN TEXT waits until TEXT (all after the blank that follows COLUMN) stands there
//   send TEXT            types TEXT; \r \e \\ and \xHH stand for their bytes
//   stable               waits until the screen has stopped changing
//   screen NAME          the whole screen is tests/golden/NAME, cell by cell
//   exit CODE            waits for the program to end with CODE
//   file FILE TEXT       FILE now holds exactly TEXT (escapes as for send)
#pragma once

#include <string>
#include <vector>

namespace tavex::e2e {

struct SessionStep {
  enum class Kind { kLine, kStart, kWait, kSend, kStable, kScreen, kExit, kFile };
  Kind kind = Kind::kStable;
  int number = 0;  // the line of the script
  std::string text;
  std::string file;  // of kLine and kFile
  int row = 0;       // of kWait
  int column = 0;
  int code = 0;  // of kExit
};

// The steps of a script; a line it cannot read throws std::invalid_argument naming it.
std::vector<SessionStep> ParseSessionScript(const std::string& script);

// The names of the scripts in a folder (NAME for NAME.session), sorted.
std::vector<std::string> SessionScripts(const std::string& folder);

}  // namespace tavex::e2e
