// The stop signals: the first only marks the process, a second ends it at once.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "os2/os2.h"

namespace {

// Runs body in a child process; its exit status, or 128 + the signal that ended it.
template <class F>
int inchild(F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(stopsignals, thefirstmarksthesecondendsatonce)
{
    for (int first : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(first);
        int st = inchild([first] {
            osstopsignals();
            if (osstopsig() != 0)
                _exit(1);
            raise(first);
            if (osstopsig() != first)
                _exit(2);
            raise(SIGINT);   // the second, whichever it is
            _exit(3);        // not reached
        });
        EXPECT_EQ(st, 128 + SIGINT);
    }
}

}  // namespace
