#include "tests/e2e/harness/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "console/base/cp437.h"

extern char** environ;

namespace tavex::e2e {

namespace {

constexpr int kPcRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The ANSI colours 0-15 in PC order (ANSI has red where the PC has blue).
constexpr int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

int PcColorOf(const VTermScreen* screen, VTermColor color, bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) {
    return kAnsiToPc[color.indexed.idx];
  }
  vterm_screen_convert_color_to_rgb(screen, &color);
  return NearestPcColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

VTermKey VtermKeyOf(NamedKey key) {
  switch (key) {
    case NamedKey::kEnter:
      return VTERM_KEY_ENTER;
    case NamedKey::kTab:
      return VTERM_KEY_TAB;
    case NamedKey::kBackspace:
      return VTERM_KEY_BACKSPACE;
    case NamedKey::kEscape:
      return VTERM_KEY_ESCAPE;
    case NamedKey::kUp:
      return VTERM_KEY_UP;
    case NamedKey::kDown:
      return VTERM_KEY_DOWN;
    case NamedKey::kLeft:
      return VTERM_KEY_LEFT;
    case NamedKey::kRight:
      return VTERM_KEY_RIGHT;
    case NamedKey::kInsert:
      return VTERM_KEY_INS;
    case NamedKey::kDelete:
      return VTERM_KEY_DEL;
    case NamedKey::kHome:
      return VTERM_KEY_HOME;
    case NamedKey::kEnd:
      return VTERM_KEY_END;
    case NamedKey::kPageUp:
      return VTERM_KEY_PAGEUP;
    case NamedKey::kPageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      return static_cast<VTermKey>(
          VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(NamedKey::kF1)));
  }
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

struct SessionCallbacks {
  static void Output(const char* bytes, std::size_t len, void* user) {
    static_cast<PtySession*>(user)->WriteToChild(std::string_view(bytes, len));
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursor_visible_ = value->boolean;
        break;
      case VTERM_PROP_ALTSCREEN:
        self->alt_screen_ = value->boolean;
        break;
      case VTERM_PROP_CURSORSHAPE:
        self->cursor_shape_ =
            value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::kUnderline
            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::kBar
                                                               : CursorShape::kBlock;
        break;
      default:
        break;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
};

namespace {
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &SessionCallbacks::TermProp,
    .bell = &SessionCallbacks::Bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};
}  // namespace

std::string ProgramPath(std::string_view name) {
  return std::string(TAVEX_PROGRAM_DIR) + "/" + std::string(name);
}
std::string ProbePath(std::string_view name) {
  return std::string(TAVEX_PROBE_DIR) + "/" + std::string(name);
}

std::vector<std::string> DefaultEnvironment() {
  return {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
          "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp"};
}

int NearestPcColor(int red, int green, int blue) {
  int best = 0;
  long best_distance = -1;
  for (int c = 0; c < 16; ++c) {
    const long dr = red - kPcRgb[c][0], dg = green - kPcRgb[c][1], db = blue - kPcRgb[c][2];
    const long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::uint8_t Cp437FromUnicode(std::uint32_t code_point) {
  if (code_point == 0) return ' ';  // a cell nothing was written to
  return UnicodeToCp437(static_cast<char32_t>(code_point)).value_or('?');
}

PtySession::PtySession(SessionOptions options) : rows_(options.rows), cols_(options.cols) {
  if (options.argv.empty()) throw std::invalid_argument("PtySession needs a program");
  if (options.env.empty()) options.env = DefaultEnvironment();

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) Fail("openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  int exec_pipe[2];
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) Fail("pipe2");
  int out_fd = -1;
  if (!options.stdout_path.empty()) {
    out_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) Fail("open " + options.stdout_path);
  }

  // Everything the child needs is built before fork: it only makes system calls after.
  auto argv = CStrings(options.argv);
  auto envp = CStrings(options.env);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(out_fd >= 0 ? out_fd : slave_, 1);
    dup2(slave_, 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGWINCH}) {
      signal(s, SIG_DFL);
    }
    int err = 0;
    if (cwd && chdir(cwd) != 0) {
      err = errno;
    } else {
      environ = envp.data();
      execvp(argv[0], argv.data());
      err = errno;
    }
    (void)!write(exec_pipe[1], &err, sizeof err);
    _exit(127);
  }
  close(exec_pipe[1]);
  if (out_fd >= 0) close(out_fd);
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(exec_pipe[0]);
  if (got == sizeof child_errno) {
    Reap(true);
    close(master_);
    close(slave_);
    errno = child_errno;
    Fail("cannot start " + options.argv[0]);
  }

  answer_mode_queries_ = options.answer_mode_queries;
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &SessionCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  last_output_ = std::chrono::steady_clock::now();
}

PtySession::~PtySession() {
  if (!exited_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (vt_) vterm_free(vt_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

std::string WithoutModeQueries(std::string& held, std::string_view more) {
  std::string in = held + std::string(more);
  held.clear();
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] != '\x1b') {
      out += in[i++];
      continue;
    }
    std::size_t j = i + 1;
    const char* const head = "[?";
    for (int k = 0; k < 2 && j < in.size() && in[j] == head[k]; ++k) ++j;
    if (j == in.size() && j - i < 3) {
      held = in.substr(i);
      break;
    }
    if (j - i == 3) {
      while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
      if (j == in.size() || (in[j] == '$' && j + 1 == in.size())) {
        held = in.substr(i);
        break;
      }
      if (in[j] == '$' && in[j + 1] == 'p') {
        i = j + 2;
        continue;
      }
    }
    out += in[i++];
  }
  return out;
}

void PtySession::WriteToChild(std::string_view bytes) {
  // Called from inside libvterm too (its answers to queries), so it must not pump.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the program does not read its input");
      }
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 10);
    } else {
      return;
    }
  }
}

void PtySession::Send(std::string_view bytes) {
  WriteToChild(bytes);
}

void PtySession::Press(NamedKey key, unsigned modifiers) {
  int mod = VTERM_MOD_NONE;
  if (modifiers & kShift) mod |= VTERM_MOD_SHIFT;
  if (modifiers & kAlt) mod |= VTERM_MOD_ALT;
  if (modifiers & kCtrl) mod |= VTERM_MOD_CTRL;
  vterm_keyboard_key(vt_, VtermKeyOf(key), static_cast<VTermModifier>(mod));
}

void PtySession::Signal(int signal) {
  if (!exited_) kill(pid_, signal);
}

pid_t PtySession::ForegroundGroup() const {
  return tcgetpgrp(master_);
}

void PtySession::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtySession::Pump(milliseconds wait) {
  bool any = false;
  pollfd p{master_, POLLIN, 0};
  int timeout = static_cast<int>(wait.count());
  while (poll(&p, 1, timeout) > 0 && (p.revents & POLLIN)) {
    char buf[8192];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<std::size_t>(n));
    if (answer_mode_queries_) {
      vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
    } else {
      const std::string shown =
          WithoutModeQueries(held_, std::string_view(buf, static_cast<std::size_t>(n)));
      vterm_input_write(vt_, shown.data(), shown.size());
    }
    any = true;
    timeout = 0;
  }
  if (any) {
    vterm_screen_flush_damage(screen_);
    last_output_ = std::chrono::steady_clock::now();
  }
  Reap(false);
  return any;
}

void PtySession::Reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  exited_ = true;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void PtySession::Drain() {
  // The slave stays open here, so the output written before the exit is all buffered.
  while (Pump(milliseconds(30))) {
  }
}

bool PtySession::WaitFor(const std::function<bool()>& ready, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    Pump(std::min(milliseconds(20),
                  std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1)));
    if (exited_) {
      Drain();
      return ready();
    }
  }
}

bool PtySession::WaitForText(int row, int column, std::string_view text, milliseconds timeout) {
  return WaitFor([&] { return HasText(row, column, text); }, timeout);
}

bool PtySession::WaitForStable(milliseconds quiet, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  last_output_ = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_output_ >= quiet) return true;
    if (now >= deadline) return false;
    Pump(milliseconds(10));
  }
}

int PtySession::WaitForExit(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_ && std::chrono::steady_clock::now() < deadline) Pump(milliseconds(10));
  if (!exited_) return -1;
  Drain();
  return exit_code_;
}

ScreenCell PtySession::Cell(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  ScreenCell out;
  out.ch = Cp437FromUnicode(cell.chars[0]);
  int fg = PcColorOf(screen_, cell.fg, true);
  int bg = PcColorOf(screen_, cell.bg, false);
  if (cell.attrs.reverse) std::swap(fg, bg);
  out.fg = fg;
  out.bg = bg;
  out.blink = cell.attrs.blink;
  out.bold = cell.attrs.bold;
  out.reverse = cell.attrs.reverse;
  return out;
}

std::string PtySession::RowText(int row) const {
  std::string s;
  for (int c = 1; c <= cols_; ++c) s += static_cast<char>(Cell(row, c).ch);
  return s;
}

std::string PtySession::ScreenDump() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) s += RowText(r) + "\n";
  return s;
}

bool PtySession::HasText(int row, int column, std::string_view text) const {
  if (row < 1 || row > rows_ || column < 1) return false;
  if (column - 1 + static_cast<int>(text.size()) > cols_) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Cell(row, column + static_cast<int>(i)).ch != static_cast<std::uint8_t>(text[i])) {
      return false;
    }
  }
  return true;
}

int PtySession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int PtySession::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

termios PtySession::SlaveTermios() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

}  // namespace tavex::e2e
