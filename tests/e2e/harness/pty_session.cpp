#include "harness/pty_session.h"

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
#include <thread>
#include <unordered_map>

extern char** environ;

namespace tavex::e2e {

namespace {

// Code page 437 as the screen shows it: the glyphs of the control codes included.
constexpr char32_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,   0x28, 0x29, 0x2A, 0x2B,
    0x2C,   0x2D,   0x2E,   0x2F,   0x30,   0x31,   0x32,   0x33,   0x34, 0x35, 0x36, 0x37,
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,   0x40, 0x41, 0x42, 0x43,
    0x44,   0x45,   0x46,   0x47,   0x48,   0x49,   0x4A,   0x4B,   0x4C, 0x4D, 0x4E, 0x4F,
    0x50,   0x51,   0x52,   0x53,   0x54,   0x55,   0x56,   0x57,   0x58, 0x59, 0x5A, 0x5B,
    0x5C,   0x5D,   0x5E,   0x5F,   0x60,   0x61,   0x62,   0x63,   0x64, 0x65, 0x66, 0x67,
    0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,   0x70, 0x71, 0x72, 0x73,
    0x74,   0x75,   0x76,   0x77,   0x78,   0x79,   0x7A,   0x7B,   0x7C, 0x7D, 0x7E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

const std::unordered_map<char32_t, std::uint8_t>& ReverseCp437() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<char32_t, std::uint8_t>;
    for (int b = 255; b >= 0; --b) (*m)[kCp437[b]] = static_cast<std::uint8_t>(b);
    (*m)[0x03B2] = 0xE1;  // beta, as some fonts draw the sharp s
    (*m)[0x2208] = 0xEE;  // element of, for epsilon
    return m;
  }();
  return *map;
}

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
    case NamedKey::Enter:
      return VTERM_KEY_ENTER;
    case NamedKey::Tab:
      return VTERM_KEY_TAB;
    case NamedKey::Backspace:
      return VTERM_KEY_BACKSPACE;
    case NamedKey::Escape:
      return VTERM_KEY_ESCAPE;
    case NamedKey::Up:
      return VTERM_KEY_UP;
    case NamedKey::Down:
      return VTERM_KEY_DOWN;
    case NamedKey::Left:
      return VTERM_KEY_LEFT;
    case NamedKey::Right:
      return VTERM_KEY_RIGHT;
    case NamedKey::Insert:
      return VTERM_KEY_INS;
    case NamedKey::Delete:
      return VTERM_KEY_DEL;
    case NamedKey::Home:
      return VTERM_KEY_HOME;
    case NamedKey::End:
      return VTERM_KEY_END;
    case NamedKey::PageUp:
      return VTERM_KEY_PAGEUP;
    case NamedKey::PageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      return static_cast<VTermKey>(
          VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(NamedKey::F1)));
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
            value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                               : CursorShape::Block;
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
  if (code_point == 0) return ' ';
  const auto& map = ReverseCp437();
  const auto it = map.find(static_cast<char32_t>(code_point));
  return it == map.end() ? '?' : it->second;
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
    vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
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
