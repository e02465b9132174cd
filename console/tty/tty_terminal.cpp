#include "console/tty/tty_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>

#include "console/end_request.h"
#include "console/fatal.h"
#include "console/keys/key_decoder.h"
#include "console/screen/terminal_draw.h"

// Last: it defines a macro for every capability name (columns, lines, bell, ...).
#include <term.h>

namespace tavex {

namespace {

// How long a lone Esc waits for the rest of a key sequence.
constexpr int kEscapeDelayMs = 25;
// How long the terminal gets to say where its cursor is.
constexpr int kCursorReportMs = 200;

std::atomic<bool> g_resized{false};
// Set when the program has been continued after a stop: the terminal is to be taken again.
std::atomic<bool> g_continued{false};
int g_signal_pipe[2] = {-1, -1};

// What puts the terminal back from a signal handler, where nothing may be allocated: the
// bytes are prepared beforehand, in one of two buffers so that a handler never reads the
// one being rewritten.
struct EmergencyRestore {
  char bytes[2][512] = {};
  std::size_t length[2] = {};
  std::atomic<int> current{0};
  std::atomic<bool> armed{false};
  int fd = -1;
  termios saved{};
};
EmergencyRestore g_emergency;

class TtyTerminal;
TtyTerminal* g_active = nullptr;

void NotifyFromSignal(char what) {
  const int saved_errno = errno;
  if (g_signal_pipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &what, 1);
  }
  errno = saved_errno;
}

// Puts the terminal back as it was found, from a signal handler: the prepared bytes and the
// saved modes.
void GiveBackFromSignal() {
  const int i = g_emergency.current.load();
  const char* p = g_emergency.bytes[i];
  std::size_t left = g_emergency.length[i];
  while (left > 0) {
    const ssize_t n = ::write(g_emergency.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::tcsetattr(g_emergency.fd, TCSADRAIN, &g_emergency.saved);
}

// A stop that arrives in the middle of a write to the terminal waits for the write's end,
// so that its bytes never land inside an escape sequence.
std::atomic<bool> g_writing{false};
std::atomic<bool> g_stop_deferred{false};

void OnStop(int) {
  const int saved_errno = errno;
  if (g_writing) {
    g_stop_deferred = true;
    errno = saved_errno;
    return;
  }
  const bool ours = g_emergency.armed.load();
  if (ours) GiveBackFromSignal();
  // Stop as the default action does; SIGTSTP is blocked while its handler runs.
  struct sigaction stop {};
  struct sigaction handler {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &handler);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(SIGTSTP, &handler, nullptr);
  // Here after the continue, or at once in a process group that no shell controls (which the
  // system does not stop): the terminal is taken again either way.
  if (ours) {
    g_continued = true;
    NotifyFromSignal('C');
  }
  errno = saved_errno;
}

void OnSignal(int sig) {
  switch (sig) {
    case SIGINT:
      RequestInterrupt();
      NotifyFromSignal('I');
      break;
    case SIGWINCH:
      g_resized = true;
      NotifyFromSignal('W');
      break;
    case SIGCONT:
      g_continued = true;
      NotifyFromSignal('C');
      break;
    default:  // SIGTERM, SIGHUP
      RequestEnd();
      NotifyFromSignal('T');
      break;
  }
}

// Puts the terminal back with async-signal-safe calls only.
void RestoreFromSignal() {
  if (!g_emergency.armed.exchange(false)) return;
  GiveBackFromSignal();
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_crash_previous[std::size(kCrashSignals)];

void OnCrash(int sig, siginfo_t* info, void*) {
  RestoreFromSignal();
  // Hand the signal on to whoever had it before (the default action, or a sanitizer).
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_crash_previous[i], nullptr);
  }
  // A fault comes back as soon as the instruction runs again; a sent signal must be raised.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

constexpr int kHandledSignals[] = {SIGINT, SIGWINCH, SIGCONT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kHandledSignals)];
struct sigaction g_stop_previous;

bool WriteAllNow(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  g_writing = true;
  const bool written = WriteAllNow(fd, bytes);
  g_writing = false;
  if (g_stop_deferred.exchange(false)) ::raise(SIGTSTP);
  return written;
}

// A mode report (ESC [ ? mode ; value $ y) in the input, taken out; its value, or -1.
int TakeModeReport(std::string& input, std::string_view mode) {
  const std::string head = "\x1b[?" + std::string(mode) + ";";
  const std::size_t at = input.find(head);
  if (at == std::string::npos) return -1;
  std::size_t i = at + head.size();
  int value = 0;
  while (i < input.size() && input[i] >= '0' && input[i] <= '9' && value < 100) {
    value = value * 10 + (input[i++] - '0');
  }
  if (input.compare(i, 2, "$y") != 0) return -1;
  input.erase(at, i + 2 - at);
  return value;
}

// tputs writes through a function of one int; this is where its output goes.
thread_local std::string* g_tputs_target = nullptr;
int AppendToTarget(int ch) {
  g_tputs_target->push_back(static_cast<char>(ch));
  return ch;
}

// A capability string with its padding taken out.
std::string Pad(const char* cap) {
  std::string out;
  if (cap == nullptr) return out;
  g_tputs_target = &out;
  ::tputs(cap, 1, AppendToTarget);
  g_tputs_target = nullptr;
  return out;
}

const char* RawString(const char* name) {
  const char* s = ::tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
  return s;
}

std::string String(const char* name) {
  return Pad(RawString(name));
}

// A capability with parameters, or an empty function when the terminal lacks it.
std::function<std::string(int)> OneParameter(const char* name) {
  const char* cap = RawString(name);
  if (cap == nullptr) return nullptr;
  std::string copy(cap);
  return [copy](int a) { return Pad(::tiparm(copy.c_str(), a)); };
}

bool Utf8Locale(std::array<char32_t, 128>& high_bytes) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  if (!utf8) {
    for (int b = 0x80; b < 0x100; ++b) {
      const wint_t w = std::btowc(b);
      high_bytes[b - 0x80] = w == WEOF ? 0 : static_cast<char32_t>(w);
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// Finds a cursor position report (ESC [ row ; column R) in the input and takes it out.
bool TakeCursorReport(std::string& input, int& row, int& column) {
  for (std::size_t at = input.find("\x1b["); at != std::string::npos;
       at = input.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    int values[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (; i < input.size(); ++i) {
      const char c = input[i];
      if (c >= '0' && c <= '9' && values[which] < 10000) {
        values[which] = values[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < input.size() && input[i] == 'R' && which == 1 && digits) {
      row = values[0];
      column = values[1];
      input.erase(at, i + 1 - at);
      return true;
    }
  }
  return false;
}

class TtyTerminal : public Terminal {
 public:
  TtyTerminal(int fd, const termios& saved, Screen& screen, TerminalCapabilities caps,
              KeyDecoder decoder)
      : fd_(fd),
        saved_(saved),
        screen_(screen),
        draw_(std::move(caps)),
        decoder_(std::move(decoder)) {
    keypad_on_ = String("smkx");
    keypad_off_ = String("rmkx");
    // What a child may have switched on and the drawing relies on being off (or on).
    screen_off_ = String("rmcup");
    modes_back_ = String("sgr0") + String("rmir") + String("smam") + String("Se");
    cursor_query_ = String("u7");
    bell_ = String("bel");
    if (bell_.empty()) bell_.assign(1, '\a');
    raw_ = saved_;
    raw_.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
#ifdef IXANY
    raw_.c_iflag &= ~IXANY;
#endif
    raw_.c_oflag &= ~OPOST;
    raw_.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_.c_cflag &= ~(CSIZE | PARENB);
    raw_.c_cflag |= CS8;
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
  }

  ~TtyTerminal() override {
    Restore();
    if (g_active == this) g_active = nullptr;
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
      ::sigaction(kHandledSignals[i], &g_previous[i], nullptr);
    }
    ::sigaction(SIGTSTP, &g_stop_previous, nullptr);
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
      ::sigaction(kCrashSignals[i], &g_crash_previous[i], nullptr);
    }
    ::close(fd_);
  }

  // Raw mode, keypad, hidden cursor; then where the cursor stands.
  bool Start() {
    // Draining, not flushing: keys typed while the program started are kept.
    if (::tcsetattr(fd_, TCSADRAIN, &raw_) != 0) return false;
    UpdateWindowSize();
    // Some terminals need the line-drawing set switched on once before smacs works.
    std::string out = keypad_on_ + String("enacs");
    draw_.HideCursor(out);
    Send(out);
    ArmEmergencyRestore();
    int row = 0, column = 0;
    if (QueryCursor(row, column) && row > 0 && column > 0) {
      screen_.PlaceCursor(std::min(row, Screen::kRows), std::min(column, Screen::kCols));
    }
    return true;
  }

  void Present(const Screen& screen) override {
    std::lock_guard lock(mutex_);
    if (restored_ || suspended_) return;
    if (g_continued.exchange(false)) TakeAgain();
    if (g_resized.exchange(false)) {
      UpdateWindowSize();
      draw_.Forget();
    }
    std::string out;
    draw_.Draw(Frame::Of(screen), out);
    WriteAll(fd_, out);
    ArmEmergencyRestore();
  }

  Key WaitKey() override {
    for (;;) {
      EndIfRequested();
      DecodeInput(false);
      if (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}};
      const int timeout = input_.empty() ? -1 : kEscapeDelayMs;
      const int n = ::poll(fds, 2, timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        FatalError(57);
      }
      if (n == 0) {
        DecodeInput(true);
        continue;
      }
      if (fds[1].revents & POLLIN) HandleSignals();
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
    }
  }

  bool KeyWaiting() override {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, 0) > 0) {
      if (fds[1].revents & POLLIN) HandleSignals();
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
    }
    DecodeInput(false);
    // A pending end makes the caller's next WaitKey end the program.
    return !keys_.empty() || EndRequested();
  }

  void FlushKeys() override {
    // A break waiting in the signal pipe is type-ahead too.
    HandleSignals();
    ::tcflush(fd_, TCIFLUSH);
    input_.clear();
    keys_.clear();
  }

  void Bell() override {
    std::lock_guard lock(mutex_);
    if (!restored_) WriteAll(fd_, bell_);
  }

  void Suspend() override {
    std::lock_guard lock(mutex_);
    if (restored_ || suspended_) return;
    GiveBack();
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
    g_emergency.armed = false;
    suspended_ = true;
  }

  void Resume(int& row, int& column) override {
    row = column = 0;
    {
      std::lock_guard lock(mutex_);
      if (restored_) return;
      suspended_ = false;
      ::tcsetattr(fd_, TCSADRAIN, &raw_);
      UpdateWindowSize();
      std::string out = modes_back_ + keypad_on_;
      draw_.ForgetModes();
      draw_.HideCursor(out);
      WriteAll(fd_, out);
      ArmEmergencyRestore();
    }
    // Whether the child left the alternate screen on (terminals report it under one of two
    // modes): the answers come before the cursor's, so they cost no wait of their own. A
    // terminal that does not answer is taken as off.
    const std::string ask = screen_off_.empty() ? "" : "\x1b[?1049$p\x1b[?1047$p";
    if (!QueryCursor(row, column, ask)) row = column = 0;
    const bool alternate =
        TakeModeReport(input_, "1049") % 2 == 1 || TakeModeReport(input_, "1047") % 2 == 1;
    if (!ask.empty() && alternate) {
      // Back on the program's screen, where the cursor is where the child started; leaving
      // the alternate screen may bring back the cursor and attributes of that time.
      std::string out = screen_off_ + modes_back_;
      {
        std::lock_guard lock(mutex_);
        draw_.ForgetModes();
        draw_.HideCursor(out);
      }
      if (!QueryCursor(row, column, out)) row = column = 0;
    }
  }

  void Restore() override {
    std::lock_guard lock(mutex_);
    if (restored_) return;
    restored_ = true;
    g_emergency.armed = false;
    // A suspended terminal was given back already and is the child's or the shell's now.
    if (!suspended_) GiveBack();
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
  }

  int Fd() const {
    return fd_;
  }

 private:
  // The terminal as the shell had it, but for the modes; with mutex_ held.
  void GiveBack() {
    std::string out;
    draw_.Release(screen_.Row(), screen_.Column(), out);
    out += keypad_off_;
    WriteAll(fd_, out);
  }

  void Send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    WriteAll(fd_, bytes);
  }

  // Prepares what a crash would send: attributes off, the cursor where the model's is,
  // visible and of its usual shape, keypad back.
  void ArmEmergencyRestore() {
    const TerminalCapabilities& caps = draw_.Capabilities();
    std::string out = caps.reset;
    if (caps.move) {
      out += caps.move(std::clamp(screen_.Row(), 1, Screen::kRows) - 1,
                       std::clamp(screen_.Column(), 1, Screen::kCols) - 1);
    }
    out += caps.reset_cursor_style + caps.show_cursor + keypad_off_;
    const int next = 1 - g_emergency.current.load();
    const std::size_t n = std::min(out.size(), sizeof g_emergency.bytes[next]);
    std::memcpy(g_emergency.bytes[next], out.data(), n);
    g_emergency.length[next] = n;
    g_emergency.current = next;
    g_emergency.armed = true;
  }

  void UpdateWindowSize() {
    winsize ws{};
    int height = 0, width = 0;
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0) height = ws.ws_row, width = ws.ws_col;
    if (height <= 0) height = ::tigetnum(const_cast<char*>("lines"));
    if (width <= 0) width = ::tigetnum(const_cast<char*>("cols"));
    if (height <= 0) height = Screen::kRows;
    if (width <= 0) width = Screen::kCols;
    draw_.SetWindowSize(height, width);
  }

  void ReadInput() {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      input_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone (hang-up): there is no one left to answer.
      RequestEnd();
    }
  }

  void DecodeInput(bool settled) {
    // While the window is too small only the notice shows: a key typed then would answer a
    // screen nobody saw, so it is dropped.
    const bool blind = draw_.WindowTooSmall();
    while (!input_.empty()) {
      const DecodeResult r = decoder_.Decode(input_, settled);
      if (r.kind == DecodeResult::Kind::Partial) return;
      if (r.kind == DecodeResult::Kind::Complete && !blind) keys_.push_back(r.key);
      input_.erase(0, std::max<std::size_t>(r.used, 1));
    }
  }

  void HandleSignals() {
    char events[64];
    ssize_t n;
    while ((n = ::read(g_signal_pipe[0], events, sizeof events)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        switch (events[i]) {
          case 'I':
            // Keys already typed come before the break, as in the keyboard buffer.
            DecodeInput(true);
            keys_.push_back(kBreakKey);
            break;
          case 'W':
            // Unless a present since the signal has drawn for the new size already.
            if (g_resized) Present(screen_);
            break;
          case 'C':
            Present(screen_);
            break;
          default:
            break;
        }
      }
    }
  }

  // Back from a stop, where the terminal was given back: the shell may have changed its
  // modes meanwhile. With mutex_ held.
  void TakeAgain() {
    ::tcsetattr(fd_, TCSADRAIN, &raw_);
    std::string out = keypad_on_;
    draw_.ForgetModes();
    draw_.HideCursor(out);
    WriteAll(fd_, out);
    ArmEmergencyRestore();
    g_resized = true;  // draw everything again, for whatever size the window has now
  }

  // Asks the terminal where its cursor is, after sending `before`. Keys typed meanwhile stay
  // in the input.
  bool QueryCursor(int& row, int& column, const std::string& before = "") {
    if (cursor_query_.empty()) {
      Send(before);
      return false;
    }
    Send(before + cursor_query_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorReportMs);
    for (;;) {
      if (TakeCursorReport(input_, row, column)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      const std::size_t before = input_.size();
      ReadInput();
      if (input_.size() == before) return false;
    }
  }

  const int fd_;
  const termios saved_;
  termios raw_{};
  Screen& screen_;
  TerminalDraw draw_;
  KeyDecoder decoder_;
  std::string keypad_on_, keypad_off_, cursor_query_, bell_, screen_off_, modes_back_;
  std::string input_;
  std::deque<Key> keys_;
  std::mutex mutex_;  // writes: the tone thread rings the bell
  bool restored_ = false;
  bool suspended_ = false;
};

void RestoreActiveAtExit() {
  if (g_active != nullptr) g_active->Restore();
}

bool MakeSignalPipe() {
  if (g_signal_pipe[0] >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_signal_pipe[0] = fds[0];
  g_signal_pipe[1] = fds[1];
  return true;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    ::sigaction(kHandledSignals[i], &action, &g_previous[i]);
  }
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &stop, &g_stop_previous);
  struct sigaction crash {};
  crash.sa_sigaction = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &crash, &g_crash_previous[i]);
  }
}

TerminalCapabilities CapabilitiesFromTerminfo(bool utf8) {
  TerminalCapabilities caps;
  if (const char* cup = RawString("cup")) {
    std::string copy(cup);
    caps.move = [copy](int row, int column) { return Pad(::tiparm(copy.c_str(), row, column)); };
  }
  caps.foreground = OneParameter("setaf");
  caps.background = OneParameter("setab");
  caps.cursor_style = OneParameter("Ss");
  caps.erase_run = OneParameter("ech");
  caps.clear = String("clear");
  caps.reset = String("sgr0");
  caps.bold = String("bold");
  caps.blink = String("blink");
  caps.hide_cursor = String("civis");
  caps.show_cursor = String("cnorm");
  caps.reset_cursor_style = String("Se");
  caps.acs_on = String("smacs");
  caps.acs_off = String("rmacs");
  caps.line_drawing_chars = String("acsc");
  caps.colors = ::tigetnum(const_cast<char*>("colors"));
  if (!caps.foreground || !caps.background) caps.colors = 0;
  caps.utf8 = utf8;
  caps.auto_margin = ::tigetflag(const_cast<char*>("am")) > 0;
  caps.wrap_glitch = ::tigetflag(const_cast<char*>("xenl")) > 0;
  caps.clear_in_background = ::tigetflag(const_cast<char*>("bce")) > 0;
  if (!caps.cursor_style) caps.reset_cursor_style.clear();
  return caps;
}

class ConsoleSpeaker : public Speaker {
 public:
  explicit ConsoleSpeaker(int fd) : fd_(fd) {}
  ~ConsoleSpeaker() override { Off(); }
  void Sound(int frequency) override {
    ::ioctl(fd_, KIOCSOUND, frequency > 0 ? 1193180 / frequency : 0);
  }
  void Off() override { ::ioctl(fd_, KIOCSOUND, 0); }

 private:
  int fd_;
};

class BellSpeaker : public Speaker {
 public:
  explicit BellSpeaker(Terminal& terminal) : terminal_(terminal) {}
  void Sound(int frequency) override {
    if (frequency > 0) terminal_.Bell();
  }
  void Off() override {}

 private:
  Terminal& terminal_;
};

}  // namespace

std::unique_ptr<Terminal> OpenTerminal(Screen& screen) {
  if (g_active != nullptr) return nullptr;
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  termios saved{};
  int error = 0;
  if (::tcgetattr(fd, &saved) != 0 || ::setupterm(nullptr, fd, &error) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::array<char32_t, 128> high_bytes{};
  const bool utf8 = Utf8Locale(high_bytes);
  TerminalCapabilities caps = CapabilitiesFromTerminfo(utf8);
  if (!caps.move || caps.clear.empty() || !MakeSignalPipe()) {
    ::del_curterm(cur_term);
    ::close(fd);
    return nullptr;
  }
  KeyDecoder decoder(BuildKeyTable(RawString), InputEncoding{utf8, high_bytes});

  g_emergency.fd = fd;
  g_emergency.saved = saved;
  InstallSignalHandlers();
  auto terminal =
      std::make_unique<TtyTerminal>(fd, saved, screen, std::move(caps), std::move(decoder));
  g_active = terminal.get();
  static const bool registered = std::atexit(RestoreActiveAtExit) == 0;
  (void)registered;
  if (!terminal->Start()) {
    terminal.reset();  // puts back what Start changed
    return nullptr;
  }
  return terminal;
}

std::unique_ptr<Speaker> OpenSpeaker(Terminal& terminal) {
  if (auto* tty = dynamic_cast<TtyTerminal*>(&terminal)) {
    // The tone ioctl answers only on a virtual console that lets us use it.
    if (::ioctl(tty->Fd(), KIOCSOUND, 0) == 0) return std::make_unique<ConsoleSpeaker>(tty->Fd());
  }
  return std::make_unique<BellSpeaker>(terminal);
}

bool TerminationRequested() {
  return EndRequested();
}

}  // namespace tavex
