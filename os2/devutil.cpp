// Waiting helpers of the device files: every device wait is a poll against a
// deadline on the monotonic clock, recomputed on each pass, so a signal or a
// spurious wake-up never shortens or stretches it.
#include "os2/dev.h"

#include <cerrno>
#include <poll.h>
#include <time.h>

long long devnowns()
{
    return sysclockns(CLOCK_MONOTONIC);
}

static struct timespec devleft(long long deadline)
{
    long long left = deadline - devnowns();
    if (left < 0)
        left = 0;
    struct timespec ts;
    ts.tv_sec = left / 1000000000LL;
    ts.tv_nsec = left % 1000000000LL;
    return ts;
}

int devpoll(int fd, short events, long long deadline, short *revents)
{
    for (;;) {
        struct pollfd p;
        p.fd = fd;
        p.events = events;
        p.revents = 0;
        struct timespec ts = devleft(deadline);
        int rc = sysppoll(&p, 1, &ts);
        if (rc < 0 && errno == EINTR)
            continue;
        if (revents)
            *revents = p.revents;
        return rc;
    }
}

void devsleepuntil(long long deadline)
{
    syssleepuntil(CLOCK_MONOTONIC, deadline);
}
