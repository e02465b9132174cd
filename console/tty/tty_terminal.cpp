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
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/base/fatal.h"
#include "console/base/shown_text.h"
#include "console/keys/key_decoder.h"
#include "console/keys/key_input.h"
#include "console/keys/terminal_replies.h"
#include "console/screen/terminal_draw.h"
#include "console/tty/signals.h"
#include "console/tty/terminfo.h"

namespace tavex {

namespace {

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

class TtyTerminal : public Terminal {
 public:
  TtyTerminal(int fd, const termios& saved, Screen& screen, TerminalCapabilities caps,
              KeyDecoder decoder)
      : fd_(fd),
        saved_(saved),
        screen_(screen),
        draw_(std::move(caps)),
        input_(std::move(decoder), EscapeWaitOf(std::getenv("ESCDELAY"))) {
    keypad_on_ = ReadCapability("smkx");
    keypad_off_ = ReadCapability("rmkx");
    // What a child may have switched on and the drawing relies on being off (or on).
    screen_off_ = ReadCapability("rmcup");
    modes_back_ = ReadCapability("sgr0") + ReadCapability("rmir") + ReadCapability("smam") +
                  ReadCapability("Se");
    cursor_query_ = ReadCapability("u7");
    has_region_ = FindCapability("csr") != nullptr;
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
      int timeout = -1;
      if (const auto settles = input_.SettlesAt()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*settles - KeyInput::Clock::now());
        timeout = static_cast<int>(std::max<long>(left.count(), 0));
      }
      const int n = ::poll(fds, 2, timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        FatalError(ErrorCode::kDeviceIoError);
      }
      if (n == 0) continue;  // what is held has settled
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
    input_.Clear();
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
    // modes): the answers come before the cursor's, so they cost no wait of their own.
    const std::string ask = screen_off_.empty() ? "" : "\x1b[?1049$p\x1b[?1047$p";
    replies_.clear();
    if (!QueryCursor(row, column, ask)) row = column = 0;
    // The programs never use the alternate screen, so it is left whenever the terminal does
    // not say both modes are off: tmux, for one, does not answer the question.
    const std::optional<int> alternate = TakeModeReply(1049), other = TakeModeReply(1047);
    const bool leave_alternate =
        !screen_off_.empty() && !(alternate && !ModeIsOn(*alternate) && other && !ModeIsOn(*other));
    std::string out;
    // Leaving the alternate screen may bring back the cursor and attributes of the time the
    // child switched to it.
    if (leave_alternate) out += screen_off_ + modes_back_;
    out += RegionBack();
    if (out.empty()) return;
    {
      std::lock_guard lock(mutex_);
      draw_.ForgetModes();
      draw_.HideCursor(out);
    }
    if (leave_alternate) {
      // Back on the program's screen, where the cursor is where the child started.
      if (!QueryCursor(row, column, out)) row = column = 0;
      return;
    }
    // Resetting the region homes the cursor: back to where the child left it.
    if (row > 0 && column > 0 && draw_.Capabilities().move) {
      out += draw_.Capabilities().move(row - 1, column - 1);
    }
    std::lock_guard lock(mutex_);
    WriteToTerminal(fd_, out);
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
      input_.Add(std::string_view(buffer, static_cast<std::size_t>(n)), KeyInput::Clock::now());
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone (hang-up): there is no one left to answer.
      SignalTermination();
    }
  }

  // Takes out of the input what can be told now; with `settle`, everything that is there.
  void DecodeInput(bool settle) {
    // While the window is too small only the notice shows: a key typed then would answer a
    // screen nobody saw, so it is dropped.
    const bool blind = draw_.WindowTooSmall();
    const auto now = settle ? KeyInput::Clock::time_point::max() : KeyInput::Clock::now();
    while (const auto item = input_.Next(now)) {
      if (const auto* reply = std::get_if<TerminalReply>(&*item)) {
        replies_.push_back(*reply);
        continue;
      }
      const DecodeResult& r = std::get<DecodeResult>(*item);
      if (r.kind == DecodeResult::Kind::kComplete && !blind) keys_.push_back(r.key);
      if (r.kind == DecodeResult::Kind::kNotAKey && r.character != 0 && !blind &&
          CurrentTypingHook()) {
        TypeInstead(CurrentTypingHook()(r.character));
      }
    }
  }

  // The state of a mode the terminal reported, taken out of the replies.
  std::optional<int> TakeModeReply(int mode) {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
      if (it->kind == TerminalReply::Kind::kModeReport && it->first == mode) {
        const int state = it->second;
        replies_.erase(it);
        return state;
      }
    }
    return std::nullopt;
  }

  bool TakeCursorReply(int& row, int& column) {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
      if (it->kind == TerminalReply::Kind::kCursorPosition) {
        row = it->first;
        column = it->second;
        replies_.erase(it);
        return true;
      }
    }
    return false;
  }

  // What puts back the whole window as the scrolling region, with origin mode off (a child
  // may leave both set, and the drawing's cursor addresses would then be off). Origin mode
  // has no terminfo string; a terminal with scrolling regions has it.
  std::string RegionBack() {
    if (!has_region_) return "";
    winsize ws{};
    int height = 0;
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0) height = ws.ws_row;
    if (height <= 0) height = ReadNumberCapability("lines");
    if (height <= 0) height = Screen::kRows;
    return "\x1b[?6l" + FormatCapability("csr", 0, height - 1);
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

  // Asks the terminal where its cursor is, after sending `before`. Keys typed meanwhile are
  // kept.
  bool QueryCursor(int& row, int& column, const std::string& before = "") {
    {
      std::lock_guard lock(mutex_);
      WriteToTerminal(fd_, before + cursor_query_);
    }
    if (cursor_query_.empty()) return false;
    // A report later than the wait is still taken as one, for a while.
    input_.AwaitCursorReport(KeyInput::Clock::now() + std::chrono::seconds(2));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorReportMs);
    for (;;) {
      DecodeInput(false);
      if (TakeCursorReply(row, column)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      ReadInput();
      if (TerminationSignalled()) return false;
    }
  }

  const int fd_;
  const termios saved_;
  termios raw_{};
  Screen& screen_;
  TerminalDraw draw_;
  KeyInput input_;
  std::vector<TerminalReply> replies_;
  std::string keypad_on_, keypad_off_, cursor_query_, bell_, screen_off_, modes_back_;
  bool has_region_ = false;
  std::deque<Key> keys_;
  std::mutex mutex_;  // writes: the tone thread rings the bell
  bool restored_ = false;
  bool suspended_ = false;
};

void RestoreActiveAtExit() {
  if (g_active != nullptr) g_active->Restore();
}

}  // namespace

std::unique_ptr<Terminal> OpenTerminal(Screen& screen, std::string* problem,
                                       std::string_view program) {
  std::string why;
  const auto fail = [&](std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return nullptr;
  };
  if (g_active != nullptr) return fail("the terminal is in use already");
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return fail("there is no terminal to run on (/dev/tty: " + std::string(std::strerror(errno)) +
                "): start it from a terminal window or a login on one");
  }
  termios saved{};
  std::string stand_in;
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return fail("/dev/tty is not a terminal that can be set up");
  }
  if (!LoadTerminfo(fd, why, stand_in)) {
    ::close(fd);
    return fail(why);
  }
  if (!stand_in.empty()) {
    const std::string notice = std::string(program) + (program.empty() ? "" : ": ") +
                               "TERM=" + ShownText(std::getenv("TERM")) +
                               " is not known on this machine; using " + stand_in + " instead\n";
    (void)!::write(STDERR_FILENO, notice.data(), notice.size());
    ::setenv("TERM", stand_in.c_str(), 1);
  }
  std::array<char32_t, 128> high_bytes{};
  const bool utf8 = DetectUtf8Locale(high_bytes);
  TerminalCapabilities caps = ReadCapabilities(utf8);
  if (!caps.move || caps.clear.empty()) {
    UnloadTerminfo();
    ::close(fd);
    return fail("the terminal type TERM=" + ShownText(std::getenv("TERM")) +
                " cannot place the cursor or clear the screen: start it on a terminal that "
                "can, for example TERM=xterm-256color");
  }
  if (!InstallTerminalSignals(fd, saved)) {
    UnloadTerminfo();
    ::close(fd);
    return fail("the terminal's signals cannot be set up");
  }
  KeyDecoder decoder(BuildKeyTable(FindCapability), InputEncoding{utf8, high_bytes});
  auto terminal =
      std::make_unique<TtyTerminal>(fd, saved, screen, std::move(caps), std::move(decoder));
  g_active = terminal.get();
  static const bool registered = std::atexit(RestoreActiveAtExit) == 0;
  (void)registered;
  if (!terminal->Start()) {
    terminal.reset();  // puts back what Start changed
    return fail("the terminal's modes cannot be set");
  }
  return terminal;
}

int TtyDescriptor(Terminal& terminal) {
  auto* tty = dynamic_cast<TtyTerminal*>(&terminal);
  return tty != nullptr ? tty->Fd() : -1;
}

}  // namespace tavex
