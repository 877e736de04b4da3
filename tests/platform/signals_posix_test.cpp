#include "platform/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
// every file registered and not cleared, however many are live at once.
TEST(Signals, AStoppingSignalRemovesThePendingTemporaryFiles) {
  struct Case {
    int sig;
    bool cleared;
  };
  const Case cases[] = {{SIGTERM, false}, {SIGINT, false},  {SIGHUP, false}, {SIGQUIT, false},
                        {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.cleared ? ", cleared" : ""));
    char first[] = "/tmp/sealwick-signal-XXXXXX";
    char second[] = "/tmp/sealwick-signal-XXXXXX";
    for (char* name : {first, second}) {
      int fd = mkstemp(name);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    const int status = inChild([&] {
      installSignalHandlers();
      const int a = addPendingTemp(first);
      const int b = addPendingTemp(second);
      if (a < 0 || b < 0 || a == b) _exit(2);
      if (c.cleared) clearPendingTemp(b);
      raise(c.sig);
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
    EXPECT_NE(access(first, F_OK), 0) << first;
    EXPECT_EQ(access(second, F_OK) == 0, c.cleared) << second;
    unlink(first);
    unlink(second);
  }
}

// A registration cleared frees its slot; one past the last free slot is not
// made, and an empty or over-long path is never registered.
TEST(Signals, RegistrationsAreBoundedAndFreedWhenCleared) {
  std::vector<int> taken;
  for (int i = 0; i < 8; ++i) taken.push_back(addPendingTemp("/tmp/sealwick-signal-slot"));
  for (int r : taken) EXPECT_GE(r, 0);
  EXPECT_EQ(addPendingTemp("/tmp/sealwick-signal-slot"), -1);
  clearPendingTemp(taken[3]);
  EXPECT_EQ(addPendingTemp("/tmp/sealwick-signal-slot"), taken[3]);
  for (int r : taken) clearPendingTemp(r);
  EXPECT_EQ(addPendingTemp(""), -1);
  EXPECT_EQ(addPendingTemp(std::string(4096, 'x').c_str()), -1);
  const int fits = addPendingTemp(std::string(4095, 'x').c_str());
  EXPECT_GE(fits, 0);
  clearPendingTemp(fits);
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
