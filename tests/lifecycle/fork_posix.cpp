// lifecycle_peer's "fork" on POSIX: the child inherits the library loaded in its parent.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

int ForkedChildExit() {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) exit(0);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
