// The commitfaults test hook (exact.h): a file damaged right after its commit, as a
// disk or a program might damage it, so that a check of the copy after the transfer
// can be shown to find it. A platform setting like the cable's faults file: nothing
// happens unless the prefix holds the list.
#include "os2/exactint.h"

#include <cerrno>
#include <fcntl.h>

enum { FAULTS_MAXBYTES = 65536 };   // of the list read

static const char faultsname[] = "/commitfaults";

// 1 when leaf is a line of the prefix's list.
static int listed(const std::string &leaf)
{
    int fd = sysopen((osprefixdir + faultsname).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::string text(FAULTS_MAXBYTES, '\0');
    ssize_t n = syspread(fd, &text[0], text.size(), 0);
    sysclose(fd);
    text.resize(n > 0 ? (size_t)n : 0);
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        if (text.compare(at, nl - at, leaf) == 0)
            return 1;
        at = nl + 1;
    }
    return 0;
}

void osxcommitfault(const osxnew *h, const osxmeta *m)
{
    if (!listed(h->leaf))
        return;
    uint8_t b;
    if (syspread(h->fd, &b, 1, 0) != 1)
        return;
    b ^= 0xFF;
    syspwrite(h->fd, &b, 1, 0);
    struct timespec ts[2] = {{0, UTIME_OMIT}, {(time_t)m->mtime, (long)m->mtimens}};
    sysfutimens(h->fd, ts);
}
