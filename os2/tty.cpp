// The terminal behind a standard stream: whether there is one, how wide it is, and
// whether it changed its size (the progress line is drawn to fit it, and drawn again
// when the window is resized).
#include "os2/os2int.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>

int osisatty(int fd) { return sysisatty(fd); }

int osttycols(int fd)
{
    struct winsize ws = {};
    if (!sysisatty(fd) || sysioctl(fd, TIOCGWINSZ, &ws) != 0)
        return 0;
    return ws.ws_col;
}

static std::atomic<int> resized{0};   // set by the handler, taken by osttyresized

static void onresize(int)
{
    resized = 1;
}

void osttywatch()
{
    sysonsignal(SIGWINCH, onresize);
}

int osttyresized()
{
    return resized.exchange(0);
}
