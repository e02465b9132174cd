#include "console/printer/printer_devices.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <linux/lp.h>
#endif

#include "console/base/end_request.h"
#include "console/base/fatal.h"
#include "console/base/system_errors.h"

namespace tavex {

namespace {

std::chrono::milliseconds g_timeout = kPrinterTimeout;

constexpr ErrorCode kUnavailable = ErrorCode::kDeviceUnavailable;

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits until fd can take bytes or the deadline passes; false on the deadline. An end
// requested meanwhile ends the program.
bool WaitWritable(int fd, Clock::time_point deadline) {
  constexpr int kSliceMs = 50;
  for (;;) {
    EndIfRequested();
    pollfd p{fd, POLLOUT, 0};
    const int left = MillisecondsLeft(deadline);
    // Short slices let an end request be noticed within about 50 ms. With 120 ms left the waits
    // are 50, 50 and 20, and the last one, being the whole remainder, returns false. With nothing
    // left, poll still looks once without waiting.
    const int r = poll(&p, 1, std::min(left, kSliceMs));
    // poll also reports a hang-up or error this way, so true means that a write is worth trying,
    // not that it will succeed.
    if (r > 0) return true;
    if (r == 0 && left <= kSliceMs) return false;
    if (r == 0) continue;
    if (errno != EINTR) return true;  // let the write report the fault
  }
}

// A write to a pipe or pty whose reader has gone would raise SIGPIPE and end the program
// unreported; hold the signal back for the one write and swallow what it raised.
ssize_t WriteWithoutSigpipe(int fd, const std::uint8_t* bytes, std::size_t n) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE already pending before the write belongs to someone else and must stay pending, so
  // it is not swallowed below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const ssize_t written = write(fd, bytes, n);
  // The signal calls below may change errno, and the caller decides by the errno of the write.
  const int saved = errno;
  if (written < 0 && saved == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return written;
}

// The port's status lines, when the device is a parallel port that answers for them.
std::optional<int> PortStatus(int fd) {
#ifdef LPGETSTATUS
  int status = 0;
  if (ioctl(fd, LPGETSTATUS, &status) == 0) return status;
#else
  (void)fd;
#endif
  return std::nullopt;
}

class FdPrinter : public PrinterDevice {
 public:
  enum class Kind { kDevice, kSocket, kFile };

  FdPrinter(int fd, Kind kind) : fd_(fd), kind_(kind) {}
  ~FdPrinter() override { Close(); }

  void SetParallelPort() { parallel_port_ = true; }
  void SetSavedTerminal(const termios& saved) { saved_terminal_ = saved; }

  void Write(const std::uint8_t* bytes, std::size_t n) override {
    if (fd_ < 0) FatalError(kUnavailable);
    const auto timeout = kind_ == Kind::kDevice ? g_timeout * kDeviceWriteTimeouts : g_timeout;
    auto deadline = Clock::now() + timeout;
    bool waited = false;
    while (n > 0) {
      const ssize_t w = kind_ == Kind::kSocket ? send(fd_, bytes, n, MSG_NOSIGNAL)
                                               : WriteWithoutSigpipe(fd_, bytes, n);
      if (w > 0) {
        bytes += w;
        n -= static_cast<std::size_t>(w);
        deadline = Clock::now() + timeout;
        waited = false;
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
        if (MillisecondsLeft(deadline) == 0) Fail(ErrorCode::kDeviceTimeout);
        // A driver without poll support says "ready" at once; don't spin on it.
        if (waited) {
          const timespec pause{0, 10 * 1000 * 1000};
          nanosleep(&pause, nullptr);
        }
        if (!WaitWritable(fd_, deadline)) Fail(ErrorCode::kDeviceTimeout);
        waited = true;
        continue;
      }
      const int err = errno;
      Fail(err == ENOSPC && parallel_port_ ? ErrorCode::kOutOfPaper
                                           : CodeOfErrno(SystemWork::kPrint, err));
    }
  }

  int fd() const { return fd_; }

  void Close() override {
    if (fd_ < 0) return;
    if (saved_terminal_) tcsetattr(fd_, TCSANOW, &*saved_terminal_);
    if (kind_ == Kind::kSocket) shutdown(fd_, SHUT_WR);
    close(fd_);
    fd_ = -1;
  }

 private:
  // The port's status lines say more than errno does.
  [[noreturn]] void Fail(ErrorCode code) {
    if (parallel_port_) {
      if (const auto status = PortStatus(fd_)) {
        if (const auto port_code = LptStatusError(*status)) FatalError(*port_code);
      }
    }
    FatalError(code);
  }

  int fd_;
  Kind kind_;
  bool parallel_port_ = false;
  std::optional<termios> saved_terminal_;
};

// For a descriptor that no FdPrinter owns yet; pass -1 when there is none or when an FdPrinter
// will close it.
[[noreturn]] void Unavailable(int fd) {
  if (fd >= 0) close(fd);
  FatalError(kUnavailable);
}

// Connects within the timeout; -1 when it cannot.
int ConnectTo(const addrinfo& address) {
  // The socket stays non-blocking after connecting, which Write's timeout relies on.
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address.ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  // An interrupted connect goes on in the background just like one in progress, so both are waited
  // for.
  if (errno != EINPROGRESS && errno != EINTR) {
    close(fd);
    return -1;
  }
  if (WaitWritable(fd, Clock::now() + g_timeout)) {
    // Being writable only shows that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
  }
  close(fd);
  return -1;
}

// "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT"; false when the text names no endpoint.
bool SplitHostPort(std::string_view text, std::string& host, std::string& port) {
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  port = "9100";
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
      if (port_text.empty()) return false;
    }
  } else if (const auto colon = text.find(':');
             colon != std::string_view::npos &&
             text.find(':', colon + 1) == std::string_view::npos) {
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    if (port_text.empty()) return false;
  } else {
    host = std::string(text);  // a bare IPv6 address has several colons and no port
  }
  if (host.empty()) return false;
  if (!port_text.empty()) {
    // Five digits keep value at 99999 or less, so it can't overflow before the range check refuses
    // 65536 and up.
    if (port_text.size() > 5) return false;
    long value = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = std::string(port_text);
  }
  return true;
}

// The connection a network printer is reached by; -1 when none answers in time.
int Connect(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) fd = ConnectTo(*a);
  freeaddrinfo(found);
  return fd;
}

// Bytes sent that the printer has not acknowledged yet.
int Unacknowledged(int fd) {
  int n = 0;
  if (ioctl(fd, TIOCOUTQ, &n) != 0) return 0;
  return n;
}

class SocketPrinter : public PrinterDevice {
 public:
  SocketPrinter(std::string host, std::string port, int fd)
      : host_(std::move(host)),
        port_(std::move(port)),
        connection_(std::make_unique<FdPrinter>(fd, FdPrinter::Kind::kSocket)) {}
  ~SocketPrinter() override { Close(); }

  void Write(const std::uint8_t* bytes, std::size_t n) override {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = bytes[i];
      if (job_ending_ && b != '\r') {
        // The job ends with the line end after its reset, or before anything else.
        const std::size_t end = b == '\n' ? i + 1 : i;
        Send(bytes + start, end - start);
        start = end;
        FinishJob();
        if (b == '\n') continue;
      }
      if (after_escape_ && b == 'E') job_ending_ = true;
      after_escape_ = b == 0x1B;
    }
    Send(bytes + start, n - start);
  }

  void Close() override {
    if (connection_) connection_->Close();
    connection_.reset();
    sent_ = false;
    after_escape_ = false;
    job_ending_ = false;
  }

 private:
  void Send(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    if (!connection_) {
      const int fd = Connect(host_, port_);
      if (fd < 0) FatalError(kUnavailable);
      connection_ = std::make_unique<FdPrinter>(fd, FdPrinter::Kind::kSocket);
    }
    CheckPeerIsThere();
    sent_ = true;
    connection_->Write(bytes, n);
  }

  // A printer that has closed its side has gone away: before a byte of the job has gone
  // (it dropped an idle connection) it is reached again; once some have, the job is lost.
  // What it says back (status) is read and dropped.
  void CheckPeerIsThere() {
    for (;;) {
      std::uint8_t said[512];
      const ssize_t got = recv(connection_->fd(), said, sizeof said, MSG_DONTWAIT);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      const ErrorCode code =
          got == 0 ? ErrorCode::kDeviceFault : CodeOfErrno(SystemWork::kPrint, errno);
      if (sent_) Fail(code);
      connection_->Close();
      const int fd = Connect(host_, port_);
      if (fd < 0) Fail(kUnavailable);
      connection_ = std::make_unique<FdPrinter>(fd, FdPrinter::Kind::kSocket);
      sent_ = true;  // once: a printer that hangs up on every connection is a fault
    }
  }

  // The end of a job: the printer is told no more comes, and has it when it has acknowledged
  // every byte and closed its side too; a reset instead is the envelope lost.
  void FinishJob() {
    if (!connection_) return;
    const int fd = connection_->fd();
    shutdown(fd, SHUT_WR);
    const auto deadline = Clock::now() + g_timeout;
    bool closed = false;
    for (;;) {
      EndIfRequested();
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
        Fail(CodeOfErrno(SystemWork::kPrint, error));
      }
      const bool delivered = Unacknowledged(fd) == 0;
      if (closed && delivered) break;
      if (MillisecondsLeft(deadline) == 0) {
        // A printer that keeps its side open after the job is done with it all the same.
        if (delivered) break;
        Fail(ErrorCode::kDeviceTimeout);
      }
      if (closed) {
        const timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, std::min(MillisecondsLeft(deadline), 50)) <= 0) continue;
      std::uint8_t said[512];
      const ssize_t got = recv(fd, said, sizeof said, MSG_DONTWAIT);
      if (got == 0) closed = true;
      if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        Fail(CodeOfErrno(SystemWork::kPrint, errno));
      }
    }
    Close();
  }

  [[noreturn]] void Fail(ErrorCode code) {
    Close();
    FatalError(code);
  }

  std::string host_;
  std::string port_;
  std::unique_ptr<FdPrinter> connection_;
  bool sent_ = false;  // bytes have gone on this connection
  bool after_escape_ = false;
  bool job_ending_ = false;  // the reset has come; its line end may follow
};

}  // namespace

// Paper is tested first because a printer without it often drops the other lines too, which would
// hide the cause. LP_PSELECD and LP_PERRORP are good when set, LP_POUTPA when clear.
std::optional<ErrorCode> LptStatusError(int status) {
#ifdef LP_POUTPA
  if (status & LP_POUTPA) return ErrorCode::kOutOfPaper;
  if (!(status & LP_PSELECD)) return ErrorCode::kDeviceTimeout;
  if (!(status & LP_PERRORP)) return ErrorCode::kDeviceFault;
#else
  (void)status;
#endif
  return std::nullopt;
}

std::chrono::milliseconds PrinterTimeout() {
  return g_timeout;
}

void SetPrinterTimeoutForTests(std::chrono::milliseconds timeout) {
  g_timeout = timeout;
}

std::unique_ptr<PrinterDevice> OpenCharacterDevice(const std::string& path) {
  // Non-blocking, so that neither the open nor a stalled write can hang the program.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Unavailable(-1);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) Unavailable(fd);
  auto device = std::make_unique<FdPrinter>(fd, FdPrinter::Kind::kDevice);
  if (isatty(fd)) {
    termios saved;
    if (tcgetattr(fd, &saved) != 0) Unavailable(-1);
    termios raw = saved;
    cfmakeraw(&raw);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) Unavailable(-1);
    device->SetSavedTerminal(saved);
  } else if (const auto status = PortStatus(fd)) {
    device->SetParallelPort();
    if (const auto code = LptStatusError(*status)) FatalError(*code);
  }
  return device;
}

std::unique_ptr<PrinterDevice> OpenSocketPrinter(std::string_view host_and_port) {
  std::string host, port;
  if (!SplitHostPort(host_and_port, host, port)) FatalError(kUnavailable);
  const int fd = Connect(host, port);
  if (fd < 0) FatalError(kUnavailable);
  return std::make_unique<SocketPrinter>(std::move(host), std::move(port), fd);
}

std::unique_ptr<PrinterDevice> OpenFilePrinter(const std::string& path) {
  if (path.empty()) FatalError(kUnavailable);
  // O_NONBLOCK: a FIFO without a reader fails instead of hanging the open.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) Unavailable(-1);
  return std::make_unique<FdPrinter>(fd, FdPrinter::Kind::kFile);
}

namespace {

constexpr std::string_view kSocket = "socket://";
constexpr std::string_view kFile = "file:";

struct RegisteredTarget {
  std::string prefix;
  PrinterTargetOpener opener;
};

// A function-local static is built on first use, so registering during another file's static
// initialisation works too.
std::vector<RegisteredTarget>& RegisteredTargets() {
  static std::vector<RegisteredTarget> targets;
  return targets;
}

}  // namespace

void RegisterPrinterTarget(std::string_view prefix, PrinterTargetOpener opener) {
  if (prefix.empty() || !opener || prefix.starts_with(kSocket) || prefix.starts_with(kFile)) {
    FatalError(ErrorCode::kIllegalFunctionCall);
  }
  for (const RegisteredTarget& known : RegisteredTargets()) {
    // Either prefix taking the other's values would make the order of registration matter.
    if (prefix.starts_with(known.prefix) || std::string_view(known.prefix).starts_with(prefix)) {
      FatalError(ErrorCode::kIllegalFunctionCall);
    }
  }
  RegisteredTargets().push_back({std::string(prefix), std::move(opener)});
}

ScopedPrinterTarget::ScopedPrinterTarget(std::string_view prefix, PrinterTargetOpener opener)
    : prefix_(prefix) {
  RegisterPrinterTarget(prefix, std::move(opener));
}

ScopedPrinterTarget::~ScopedPrinterTarget() {
  std::erase_if(RegisteredTargets(),
                [&](const RegisteredTarget& known) { return known.prefix == prefix_; });
}

std::unique_ptr<PrinterDevice> OpenPrinterTarget(std::string_view target) {
  // The built-in prefixes are tried first, so a registered one can't take their values.
  if (target.starts_with(kSocket)) return OpenSocketPrinter(target.substr(kSocket.size()));
  if (target.starts_with(kFile)) return OpenFilePrinter(std::string(target.substr(kFile.size())));
  for (const RegisteredTarget& known : RegisteredTargets()) {
    // At most one entry can match, as RegisterPrinterTarget refuses overlapping prefixes. A null
    // result is turned into error 68 by PrinterChannel::Send.
    if (target.starts_with(known.prefix)) return known.opener(target.substr(known.prefix.size()));
  }
  if (target.empty()) FatalError(kUnavailable);
  // Whatever has no known prefix is taken as a path, so a mistyped prefix is looked for as a
  // device.
  return OpenCharacterDevice(std::string(target));
}

std::string Lpt1Target(const char* setting) {
  return setting && *setting ? setting : kDefaultLpt1;
}

std::string Lpt1Target() {
  return Lpt1Target(std::getenv("TAVEX_LPT1"));
}

std::unique_ptr<PrinterDevice> OpenLpt1() {
  return OpenPrinterTarget(Lpt1Target());
}

}  // namespace tavex
