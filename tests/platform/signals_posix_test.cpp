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

// Every stopping signal ends the process with 128 + its number and removes
// the file registered last; a registration cleared before removes nothing.
TEST(Signals, AStoppingSignalRemovesThePendingTemporaryFile) {
  struct Case {
    int sig;
    bool cleared;
  };
  const Case cases[] = {{SIGTERM, false}, {SIGINT, false},  {SIGHUP, false}, {SIGQUIT, false},
                        {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.cleared ? ", cleared" : ""));
    char name[] = "/tmp/sealwick-signal-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const int status = inChild([&] {
      installSignalHandlers();
      setPendingTemp("/tmp/sealwick-signal-cleared");
      setPendingTemp(name);  // the latest registration counts
      if (c.cleared) setPendingTemp("");
      raise(c.sig);
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
    EXPECT_EQ(access(name, F_OK) == 0, c.cleared) << name;
    unlink(name);
  }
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
