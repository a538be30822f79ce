// The signals that stop a run: SIGINT (Ctrl-C), SIGTERM (a service manager, kill) and
// SIGHUP (the terminal went away). The first one only marks the process stopped, so
// that the program can end what is on the cable and close its port; whoever pressed
// Ctrl-C twice wants out now.
#include "os2/os2int.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

static std::atomic<int> stopsig{0};   // the first stop signal's number; 0 none

static void onstop(int sig)
{
    int none = 0;
    if (!stopsig.compare_exchange_strong(none, sig))
        _exit(128 + sig);
}

void osstopsignals()
{
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sysonsignal(s, onstop);
}

int osstopsig()
{
    return stopsig.load();
}
