#include "programs/tavmenu/run_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "console/base/fatal.h"
#include "console/base/program_folder.h"
#include "console/base/signal_guard.h"
#include "console/base/system_errors.h"
#include "console/core/console.h"

extern char** environ;

namespace tavex {

namespace {

constexpr std::string_view kComspec = "COMSPEC=";
constexpr std::string_view kPath = "PATH=";
// What the shells search when PATH is not set at all.
constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// Starts the interpreter; 0 or the errno of the failure.
int Spawn(const std::string& interpreter, const Text& command, std::vector<std::string> env,
          pid_t& pid) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = interpreter, flag = "-c", text = command;
  char* argv[] = {arg0.data(), flag.data(), text.data(), nullptr};

  posix_spawnattr_t attr;
  if (const int err = posix_spawnattr_init(&attr)) return err;
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int err = posix_spawn(&pid, interpreter.c_str(), nullptr, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  return err;
}

// Waits for the child whatever arrives meanwhile; true if the user asked TAVMENU to end.
bool WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return TerminationRequested();
}

void TakeConsoleBack() {
  Console& console = TheConsole();
  if (console.terminal) {
    int row = 0, column = 0;
    console.terminal->Resume(row, column);
    if (row > 0 && column > 0) {
      // A larger window can leave the cursor outside the 80x25 screen.
      console.screen.PlaceCursor(row > Screen::kRows ? Screen::kRows : row,
                                 column > Screen::kCols ? Screen::kCols : column);
    }
  }
  console.screen.SetCursorShape(CursorShape::kHidden);
}

}  // namespace

std::string InterpreterPath(const std::vector<std::string>& environment) {
  for (const auto& e : environment) {
    if (e.starts_with(kComspec)) return e.substr(kComspec.size());
  }
  return "/bin/sh";
}

std::vector<std::string> ChildEnvironment(std::vector<std::string> environment,
                                          const std::string& directory) {
  if (directory.empty() || directory.find(':') != std::string::npos) return environment;
  for (auto& e : environment) {
    if (!e.starts_with(kPath)) continue;
    const std::string_view value = std::string_view(e).substr(kPath.size());
    if (value == directory || value.starts_with(directory + ":")) return environment;
    e = std::string(kPath) + directory + (value.empty() ? "" : ":") + std::string(value);
    return environment;
  }
  environment.push_back(std::string(kPath) + directory + ":" + kDefaultPath);
  return environment;
}

std::string FindInterpreter(const std::string& interpreter,
                            const std::vector<std::string>& environment) {
  if (interpreter.empty() || interpreter.find('/') != std::string::npos) return interpreter;
  std::string_view path = kDefaultPath;
  for (const auto& e : environment) {
    if (e.starts_with(kPath)) {
      path = std::string_view(e).substr(kPath.size());
      break;
    }
  }
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view folder = path.substr(start, end - start);
    start = end + 1;
    if (!folder.starts_with('/')) continue;
    const std::string candidate = std::string(folder) + "/" + interpreter;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

Text ChildCommand(const Text& command, const std::string& directory) {
  if (directory.find(':') == std::string::npos) return command;
  if (command.empty() || command.find_first_of(" \t/'\"\\$`;&|<>()*?[]~#=%") != Text::npos) {
    return command;
  }
  const std::string program = directory + "/" + command;
  if (access(program.c_str(), X_OK) != 0) return command;
  std::string quoted = "'";
  for (const char c : program) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void RunCommand(const Text& command) {
  if (command.size() > kMaxCommandLength) FatalError(ErrorCode::kIllegalFunctionCall);
  const std::vector<std::string> environment = CurrentEnvironment();
  const std::string interpreter = FindInterpreter(InterpreterPath(environment), environment);

  // The started program begins with a visible cursor where the menu's output stands.
  Console& console = TheConsole();
  console.screen.SetCursorShape(CursorShape::kUnderline);
  PresentScreen();
  if (console.terminal) console.terminal->Suspend();

  int error = 0;
  bool end_requested = false;
  {
    // Ctrl+C and Ctrl+\ are the child's while it runs.
    SignalGuard ignored(SignalGuard::Mode::kIgnore, {SIGINT, SIGQUIT});
    pid_t pid = -1;
    const std::string folder = ProgramFolder();
    error = interpreter.empty() ? ENOENT
                                : Spawn(interpreter, ChildCommand(command, folder),
                                        ChildEnvironment(environment, folder), pid);
    if (error == 0) end_requested = WaitForChild(pid);
  }
  TakeConsoleBack();
  if (error != 0) FatalError(CodeOfErrno(SystemWork::kStart, error));
  if (end_requested) EndProgram();
}

}  // namespace tavex
