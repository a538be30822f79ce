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
void (*linkquietsay)(long ms);

enum { QUIETSAY_EVERY_MS = 1000 };

void linkquietcheck(long ms)
{
    static long said;   // the silence last told, 0 while none is
    if (ms < QUIETNOTE_MS) {
        if (said != 0 && linkquietsay)
            linkquietsay(0);
        said = 0;
        return;
    }
    if (said == 0 || ms - said >= QUIETSAY_EVERY_MS) {
        said = ms;
        if (linkquietsay)
            linkquietsay(ms);
    }
}

[[noreturn]] static void endlink(const char *why)
{
    if (linklostsay)
        linklostsay();
    plotf("%s; resume the transfer with: quillomat S r %s\n", why, portargs());
    // Other threads still run: end without running destructors under them, but with
    // every stream (the lists, the logs, this line) on disk.
    fflush(nullptr);
    std::_Exit(EXIT_LINKLOST);
}

void linkbye()
{
    endlink("The Target was stopped");
}

void linklost()
{
    endlink("Link to the Target lost");
}
