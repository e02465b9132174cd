#include "console/tty/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "console/base/end_request.h"

namespace tavex {

namespace {

std::atomic<bool> g_resized{false};
std::atomic<bool> g_continued{false};
std::atomic<bool> g_writing{false};
std::atomic<bool> g_stop_deferred{false};
int g_signal_pipe[2] = {-1, -1};

// Two buffers, so that a handler never reads the one being rewritten.
struct EmergencyPutBack {
  char bytes[2][512] = {};
  std::size_t length[2] = {};
  std::atomic<int> current{0};
  std::atomic<bool> armed{false};
  int fd = -1;
  termios saved{};
};
EmergencyPutBack g_emergency;

void Notify(SignalEvent event) {
  const int saved_errno = errno;
  if (g_signal_pipe[1] >= 0) {
    const char what = static_cast<char>(event);
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &what, 1);
  }
  errno = saved_errno;
}

void OnSignal(int sig) {
  switch (sig) {
    case SIGINT:
      RequestInterrupt();
      Notify(SignalEvent::kBreak);
      break;
    case SIGWINCH:
      g_resized = true;
      Notify(SignalEvent::kResize);
      break;
    case SIGCONT:
      g_continued = true;
      Notify(SignalEvent::kContinue);
      break;
    default:  // SIGTERM, SIGHUP
      RequestEnd();
      Notify(SignalEvent::kTermination);
      break;
  }
}

// The prepared bytes and the saved modes, with async-signal-safe calls only.
void SendEmergencyPutBack() {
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
  ::tcsetattr(g_emergency.fd, TCSANOW, &g_emergency.saved);
}

void PutBackFromSignal() {
  if (g_emergency.armed.exchange(false)) SendEmergencyPutBack();
}

struct sigaction g_stop_previous;

// A stop gives the terminal back exactly as it was found, then stops as the default action
// would; the continue is seen by TakeContinue.
void OnStop(int) {
  const int saved_errno = errno;
  if (g_writing) {
    g_stop_deferred = true;
    errno = saved_errno;
    return;
  }
  const bool ours = g_emergency.armed.load();
  if (ours) SendEmergencyPutBack();
  struct sigaction stop {};
  struct sigaction handler {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &handler);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  // Blocked while its handler runs: let it through once, to stop here.
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(SIGTSTP, &handler, nullptr);
  // Here after the continue, or at once in a process group no shell controls (the system
  // does not stop those): the terminal is taken again either way.
  if (ours) {
    g_continued = true;
    Notify(SignalEvent::kContinue);
  }
  errno = saved_errno;
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_crash_previous[std::size(kCrashSignals)];

void OnCrash(int sig, siginfo_t* info, void*) {
  PutBackFromSignal();
  // Hand the signal on to whoever had it before (the default action, or a sanitizer).
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_crash_previous[i], nullptr);
  }
  // A fault comes back as soon as the instruction runs again; a sent signal must be raised.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

constexpr int kHandledSignals[] = {SIGINT, SIGWINCH, SIGCONT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kHandledSignals)];

template <std::size_t N>
void Install(const int (&signals)[N], const struct sigaction& action,
             struct sigaction (&previous)[N]) {
  for (std::size_t i = 0; i < N; ++i) ::sigaction(signals[i], &action, &previous[i]);
}

template <std::size_t N>
void PutBack(const int (&signals)[N], const struct sigaction (&previous)[N]) {
  for (std::size_t i = 0; i < N; ++i) ::sigaction(signals[i], &previous[i], nullptr);
}

bool MakeSignalPipe() {
  if (g_signal_pipe[0] >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_signal_pipe[0] = fds[0];
  g_signal_pipe[1] = fds[1];
  return true;
}

}  // namespace

bool InstallTerminalSignals(int fd, const termios& saved) {
  if (!MakeSignalPipe()) return false;
  g_emergency.fd = fd;
  g_emergency.saved = saved;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  Install(kHandledSignals, action, g_previous);
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &stop, &g_stop_previous);
  struct sigaction crash {};
  crash.sa_sigaction = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO;
  Install(kCrashSignals, crash, g_crash_previous);
  return true;
}

void RemoveTerminalSignals() {
  PutBack(kHandledSignals, g_previous);
  ::sigaction(SIGTSTP, &g_stop_previous, nullptr);
  PutBack(kCrashSignals, g_crash_previous);
}

int SignalEventDescriptor() {
  return g_signal_pipe[0];
}

std::vector<SignalEvent> TakeSignalEvents() {
  std::vector<SignalEvent> events;
  char bytes[64];
  ssize_t n;
  while (g_signal_pipe[0] >= 0 && (n = ::read(g_signal_pipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) events.push_back(static_cast<SignalEvent>(bytes[i]));
  }
  return events;
}

bool TerminationSignalled() {
  return EndRequested();
}

void SignalTermination() {
  RequestEnd();
}

bool TakeContinue() {
  return g_continued.exchange(false);
}

void BeginTerminalWrite() {
  g_writing = true;
}

void EndTerminalWrite() {
  g_writing = false;
  if (g_stop_deferred.exchange(false)) ::raise(SIGTSTP);
}

bool TakeResize() {
  return g_resized.exchange(false);
}

bool ResizePending() {
  return g_resized;
}

void ArmEmergencyPutBack(std::string_view bytes) {
  const int next = 1 - g_emergency.current.load();
  const std::size_t n = std::min(bytes.size(), sizeof g_emergency.bytes[next]);
  std::memcpy(g_emergency.bytes[next], bytes.data(), n);
  g_emergency.length[next] = n;
  g_emergency.current = next;
  g_emergency.armed = true;
}

void DisarmEmergencyPutBack() {
  g_emergency.armed = false;
}

}  // namespace tavex
