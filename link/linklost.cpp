// The Source's end on a dead link. The lists the transfer thread has written are
// the input of a retry job, so they are left exactly as they are; the line says
// which command resumes the work.
#include <cstdio>
#include <cstdlib>

#include "link/link.h"
#include "startup/startup.h"

static const char *speedname(int flag)
{
    switch (flag) {
    case 1: return " LOW";
    case 2: return " HI";
    case 3: return " MED";
    default: return "";
    }
}

const char *portargs()
{
    static char args[16];
    if (txmeth == TX_PAR || selectedlpt != 0)
        snprintf(args, sizeof args, "LPT%d", selectedlpt);
    else
        snprintf(args, sizeof args, "COM%d%s", selectedcom, speedname(speedflag));
    return args;
}

void (*linklostsay)();

void linklost()
{
    if (linklostsay)
        linklostsay();
    plotf("Link to the Target lost; resume the transfer with: quillomat S r %s\n", portargs());
    // Other threads still run: end without running destructors under them, but with
    // every stream (the lists, the logs, this line) on disk.
    fflush(nullptr);
    std::_Exit(EXIT_LINKLOST);
}
