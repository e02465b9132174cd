// A shell with job control reduced to one job, for the end-to-end tests of stopping: runs the
// program named by its arguments as the terminal's foreground job. When the job stops, it
// takes the terminal, writes "[stopped]" and waits for a line (the `fg` of a shell), then
// hands the terminal back and continues the job. It ends with the job's exit status.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  const pid_t job = fork();
  if (job < 0) return 2;
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTTIN, SIG_DFL);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) return 2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (!WIFSTOPPED(status)) continue;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    (void)!write(STDOUT_FILENO, "[stopped]", 9);
    // Whatever modes the job left, a line ends at CR or LF.
    for (char c = 0; c != '\r' && c != '\n';) {
      if (read(STDIN_FILENO, &c, 1) != 1) return 2;
    }
    tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
}
