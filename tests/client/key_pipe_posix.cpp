/*
 * Gives a child a new pipe as its standard input through posix_spawn and leaves the write end with
 * the caller. SendKeys succeeds only when the whole text went in, and closing that end is what the
 * child reads as end of file.
 */
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "key_pipe.h"

extern char** environ;

namespace svx::test {

bool SpawnWithKeyPipe(const std::vector<std::string>& argv, const std::string& out_path, Process* p,
                      KeyPipe* keys) {
  int fds[2];
  // Close-on-exec keeps both original ends out of the child, while the dup2 onto 0 yields a copy
  // without that flag. If the child held the write end, its own input could not end.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return false;
  }
  p->handle = pid;
  keys->writeEnd = fds[1];
  return true;
}

bool SendKeys(KeyPipe* keys, const std::string& text) {
  return keys->writeEnd >= 0 && write(static_cast<int>(keys->writeEnd), text.data(), text.size()) ==
                                    static_cast<ssize_t>(text.size());
}

void CloseKeys(KeyPipe* keys) {
  if (keys->writeEnd >= 0) close(static_cast<int>(keys->writeEnd));
  keys->writeEnd = -1;
}

}  // namespace svx::test
