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
    struct sigaction sa = {};
    sa.sa_handler = onstop;
    sigemptyset(&sa.sa_mask);
    // Reads and waits go on after the handler; the program looks at the mark itself.
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
}

int osstopsig()
{
    return stopsig.load();
}
