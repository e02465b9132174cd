// End-to-end harness: runs a real program on a pseudo-terminal and reads its screen through
// libvterm, the way a person at an xterm would see it. Cells come back as code page 437 bytes
// and PC colour numbers, so tests compare them with the programs' own screen texts.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tavex::e2e {

using std::chrono::milliseconds;

// Where the build leaves the programs (tavmenu, tavfind, tavkey) and the test probes.
std::string ProgramPath(std::string_view name);
std::string ProbePath(std::string_view name);

// TERM=xterm-256color, LANG and LC_ALL C.UTF-8, a plain PATH and HOME.
std::vector<std::string> DefaultEnvironment();

struct SessionOptions {
  std::vector<std::string> argv;  // argv[0] without a slash is looked up in the PATH of env
  std::vector<std::string> env;   // the child's whole environment; empty: DefaultEnvironment()
  std::string cwd;                // empty: the test's own directory
  int rows = 25;
  int cols = 80;
  std::string stdout_path;  // non-empty: the child's standard output goes to this file
  // false: an emulator that does not answer mode queries (DECRQM), as tmux does not; the
  // queries never reach libvterm.
  bool answer_mode_queries = true;
};

struct ScreenCell {
  std::uint8_t ch = ' ';  // code page 437; '?' for a glyph the code page lacks
  int fg = 7;             // PC colour numbers 0-15
  int bg = 0;
  bool blink = false;
  bool bold = false;
  bool reverse = false;  // fg and bg are given as seen, already swapped
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

enum class CursorShape { Block, Underline, Bar };

// Keys a terminal sends as sequences; libvterm encodes them as xterm does, following the
// keypad and cursor-key modes the program has set.
enum class NamedKey {
  Enter,
  Tab,
  Backspace,
  Escape,
  Up,
  Down,
  Left,
  Right,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};
enum Modifier : unsigned { kNoMod = 0, kShift = 1, kAlt = 2, kCtrl = 4 };

class PtySession {
 public:
  explicit PtySession(SessionOptions options);
  ~PtySession();  // the child's whole session is killed if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Input, as typed at the terminal.
  void Send(std::string_view bytes);
  void Press(NamedKey key, unsigned modifiers = kNoMod);
  void Signal(int signal);  // to the child's process group
  // The terminal's foreground process group: a job that the child made the foreground.
  pid_t ForegroundGroup() const;
  void Resize(int rows, int cols);  // the kernel sends SIGWINCH

  // Reads whatever output arrives within `wait` into the emulator. True if any did.
  bool Pump(milliseconds wait = milliseconds(10));
  // Pumps until `ready` holds; false on timeout.
  bool WaitFor(const std::function<bool()>& ready, milliseconds timeout = milliseconds(5000));
  // `text` (code page 437 bytes) at row, column (1-based).
  bool WaitForText(int row, int column, std::string_view text,
                   milliseconds timeout = milliseconds(5000));
  // No output for `quiet`.
  bool WaitForStable(milliseconds quiet = milliseconds(150),
                     milliseconds timeout = milliseconds(5000));
  // The exit code (0-255), 128 + the signal number if a signal ended it, -1 on timeout.
  int WaitForExit(milliseconds timeout = milliseconds(5000));
  bool Exited() const { return exited_; }

  // The screen. Rows and columns are 1-based.
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  ScreenCell Cell(int row, int column) const;
  std::string RowText(int row) const;  // Cols() bytes
  std::string ScreenDump() const;      // every row, '\n' after each: for failure messages
  bool HasText(int row, int column, std::string_view text) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursor_visible_; }
  CursorShape Cursor() const { return cursor_shape_; }
  bool AltScreen() const { return alt_screen_; }
  int Bells() const { return bells_; }

  // Every byte the program wrote to the terminal, escape sequences included.
  const std::string& Output() const { return output_; }
  // The terminal modes as the program left them (the slave end of the pty, kept open here).
  termios SlaveTermios() const;
  pid_t Pid() const { return pid_; }

 private:
  friend struct SessionCallbacks;
  void WriteToChild(std::string_view bytes);
  void Reap(bool block);
  void Drain();

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  bool answer_mode_queries_ = true;
  std::string held_;  // the start of a mode query cut by a read, while they are not answered
  std::chrono::steady_clock::time_point last_output_;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::Block;
  bool alt_screen_ = false;
  int bells_ = 0;
};

// Colour conversions, exposed for the harness's own tests.
int NearestPcColor(int red, int green, int blue);  // 0-15
std::uint8_t Cp437FromUnicode(std::uint32_t code_point);
// The output with every mode query (ESC [ ? digits $ p) taken out; a query cut at the end is
// held until the next output.
std::string WithoutModeQueries(std::string& held, std::string_view more);

}  // namespace tavex::e2e
