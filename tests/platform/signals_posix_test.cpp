#include "platform/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sw::platform {
namespace {

// Runs `body` in a forked child and returns its wait status.
template <class Body>
int inChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Signals, EveryStoppingSignalRemovesThePendingTemporaryFile) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    char name[] = "/tmp/sealwick-signal-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const int status = inChild([&] {
      installSignalHandlers();
      setPendingTemp("/tmp/sealwick-signal-cleared");
      setPendingTemp(name);  // the latest registration counts
      raise(sig);
    });
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_NE(access(name, F_OK), 0) << "left behind: " << name;
    unlink(name);
  }
}

TEST(Signals, ClearedRegistrationRemovesNothing) {
  char name[] = "/tmp/sealwick-signal-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const int status = inChild([&] {
    installSignalHandlers();
    setPendingTemp(name);
    setPendingTemp("");
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(access(name, F_OK), 0);
  unlink(name);
}

TEST(Signals, ABrokenPipeDoesNotEndTheProcess) {
  const int status = inChild([] {
    installSignalHandlers();
    int pipes[2];
    if (pipe(pipes) != 0) _exit(2);
    close(pipes[0]);
    if (write(pipes[1], "x", 1) != -1) _exit(3);
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sw::platform
