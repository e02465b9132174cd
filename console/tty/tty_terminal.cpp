#include "console/tty/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "console/fatal.h"
#include "console/keys/key_decoder.h"
#include "console/screen/terminal_draw.h"
#include "console/tty/signals.h"
#include "console/tty/terminfo.h"

namespace tavex {

namespace {

// How long a lone Esc waits for the rest of a key sequence.
constexpr int kEscapeDelayMs = 25;
// How long the terminal gets to say where its cursor is.
constexpr int kCursorReportMs = 200;

class TtyTerminal;
TtyTerminal* g_active = nullptr;

// A failed write is dropped: a terminal that has gone shows as a hang-up at the key wait.
void WriteToTerminal(int fd, std::string_view bytes) {
  BeginTerminalWrite();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  EndTerminalWrite();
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
    keypad_on_ = ReadCapability("smkx");
    keypad_off_ = ReadCapability("rmkx");
    // What a child may have switched on and the drawing relies on being off (or on).
    screen_off_ = ReadCapability("rmcup");
    modes_back_ = ReadCapability("sgr0") + ReadCapability("rmir") + ReadCapability("smam") +
                  ReadCapability("Se");
    cursor_query_ = ReadCapability("u7");
    bell_ = ReadCapability("bel");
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
    RemoveTerminalSignals();
    ::close(fd_);
  }

  // The program's state, then where the cursor stands.
  bool Start() {
    {
      std::lock_guard lock(mutex_);
      // Some terminals need the line-drawing set switched on once before smacs works.
      if (!SetUp(ReadCapability("enacs"))) return false;
    }
    int row = 0, column = 0;
    if (QueryCursor(row, column) && row > 0 && column > 0) {
      screen_.PlaceCursor(std::min(row, Screen::kRows), std::min(column, Screen::kCols));
    }
    return true;
  }

  void Present(const Screen& screen) override {
    std::lock_guard lock(mutex_);
    if (restored_ || suspended_) return;
    if (TakeContinue()) SetUp("");
    if (TakeResize()) {
      UpdateWindowSize();
      draw_.Forget();
    }
    std::string out;
    draw_.Draw(Frame::Of(screen), out);
    WriteToTerminal(fd_, out);
    ArmEmergency();
  }

  Key WaitKey() override {
    for (;;) {
      if (TerminationSignalled()) EndProgram();
      DecodeInput(false);
      if (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {SignalEventDescriptor(), POLLIN, 0}};
      const int timeout = input_.empty() ? -1 : kEscapeDelayMs;
      const int n = ::poll(fds, 2, timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        FatalError(ErrorCode::kDeviceIoError);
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
    pollfd fds[2] = {{fd_, POLLIN, 0}, {SignalEventDescriptor(), POLLIN, 0}};
    if (::poll(fds, 2, 0) > 0) {
      if (fds[1].revents & POLLIN) HandleSignals();
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
    }
    DecodeInput(false);
    // A pending end makes the caller's next WaitKey end the program.
    return !keys_.empty() || TerminationSignalled();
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
    if (!restored_) WriteToTerminal(fd_, bell_);
  }

  void Suspend() override {
    std::lock_guard lock(mutex_);
    if (restored_ || suspended_) return;
    PutBack(true);
    suspended_ = true;
  }

  void Resume(int& row, int& column) override {
    row = column = 0;
    {
      std::lock_guard lock(mutex_);
      if (restored_) return;
      suspended_ = false;
      SetUp(modes_back_);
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
    // A suspended terminal was given back already and is the child's or the shell's now.
    PutBack(!suspended_);
  }

  bool TerminationRequested() override {
    return TerminationSignalled();
  }

  int Fd() const {
    return fd_;
  }

 private:
  // The one set-up, for the start, a resume after a child program and a continue after a
  // stop: raw modes, the window's size, keypad on, cursor hidden, what the terminal shows
  // forgotten (the next Present draws everything), the emergency put-back armed. `first` is
  // sent before the rest. With mutex_ held.
  bool SetUp(const std::string& first) {
    // Draining, not flushing: keys typed meanwhile are kept.
    if (::tcsetattr(fd_, TCSADRAIN, &raw_) != 0) return false;
    UpdateWindowSize();
    draw_.ForgetModes();
    std::string out = keypad_on_ + first;
    draw_.HideCursor(out);
    WriteToTerminal(fd_, out);
    ArmEmergency();
    return true;
  }

  // The one put-back, for a suspend, the end and (from its prepared bytes) a crash: the
  // terminal with its own attributes, its cursor visible where the model's stands, keypad
  // off, and the shell's modes. Without `bytes` only the modes: the terminal is someone
  // else's already. With mutex_ held.
  void PutBack(bool bytes) {
    DisarmEmergencyPutBack();
    if (bytes) {
      std::string out;
      draw_.Release(screen_.Row(), screen_.Column(), out);
      out += keypad_off_;
      WriteToTerminal(fd_, out);
    }
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
  }

  // What a crash sends instead of PutBack's bytes.
  void ArmEmergency() {
    std::string out;
    draw_.AppendEmergencyRelease(screen_.Row(), screen_.Column(), out);
    out += keypad_off_;
    ArmEmergencyPutBack(out);
  }

  void UpdateWindowSize() {
    winsize ws{};
    int height = 0, width = 0;
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0) height = ws.ws_row, width = ws.ws_col;
    if (height <= 0) height = ReadNumberCapability("lines");
    if (width <= 0) width = ReadNumberCapability("cols");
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
      SignalTermination();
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
      if (r.kind == DecodeResult::Kind::NotAKey && r.character != 0 && !blind &&
          CurrentTypingHook()) {
        TypeInstead(CurrentTypingHook()(r.character));
      }
      input_.erase(0, std::max<std::size_t>(r.used, 1));
    }
  }

  // What the program's typing hook gives for a character the keyboard cannot deliver. A
  // control byte would act as a key (CR as Enter), so a stand-in holding one is refused.
  void TypeInstead(const std::string& bytes) {
    bool typable = !bytes.empty();
    for (const char c : bytes) typable &= !IsControlByte(static_cast<std::uint8_t>(c));
    if (!typable) {
      keys_.push_back(ScanKey(scan::kRefusedCharacter));
      return;
    }
    for (const char c : bytes) keys_.push_back(CharKey(static_cast<std::uint8_t>(c)));
  }

  void HandleSignals() {
    for (const SignalEvent event : TakeSignalEvents()) {
      switch (event) {
        case SignalEvent::kBreak:
          // Keys already typed come before the break, as in the keyboard buffer.
          DecodeInput(true);
          keys_.push_back(kBreakKey);
          break;
        case SignalEvent::kResize:
          // Unless a present since the signal has drawn for the new size already.
          if (ResizePending()) Present(screen_);
          break;
        case SignalEvent::kContinue:
          Present(screen_);  // takes the terminal again
          break;
        case SignalEvent::kTermination:
          break;
      }
    }
  }

  // Asks the terminal where its cursor is, after sending `before`. Keys typed meanwhile stay
  // in the input.
  bool QueryCursor(int& row, int& column, const std::string& before = "") {
    {
      std::lock_guard lock(mutex_);
      WriteToTerminal(fd_, before + cursor_query_);
    }
    if (cursor_query_.empty()) return false;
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

}  // namespace

std::unique_ptr<Terminal> OpenTerminal(Screen& screen) {
  if (g_active != nullptr) return nullptr;
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0 || !LoadTerminfo(fd)) {
    ::close(fd);
    return nullptr;
  }
  std::array<char32_t, 128> high_bytes{};
  const bool utf8 = DetectUtf8Locale(high_bytes);
  TerminalCapabilities caps = ReadCapabilities(utf8);
  if (!caps.move || caps.clear.empty() || !InstallTerminalSignals(fd, saved)) {
    UnloadTerminfo();
    ::close(fd);
    return nullptr;
  }
  KeyDecoder decoder(BuildKeyTable(FindCapability), InputEncoding{utf8, high_bytes});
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

int TtyDescriptor(Terminal& terminal) {
  auto* tty = dynamic_cast<TtyTerminal*>(&terminal);
  return tty != nullptr ? tty->Fd() : -1;
}

}  // namespace tavex
