// The Source's end after a stop signal (Ctrl-C, a service manager, a closed
// terminal). The thread that owns the link winds it down itself (linkstop); main
// waits for that, says how to resume, and ends with 128 + the signal's number. The
// work lists stay as they are, as on a lost link.
#include <cstdio>
#include <cstdlib>

#include "link/link.h"
#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

enum {
    STOPGRACE_MS = 1500,   // for a link owner in a write at the line rate, or busy
                           // elsewhere (a walk, eautil), to get to it; real time
    STOPPOLL_MS = 50,
};

void endstopped()
{
    // A wind-down under way is waited for: it is bounded by itself.
    const unsigned long grace = osunscaled(STOPGRACE_MS);
    for (unsigned long waited = 0; linkwind == WIND_BUSY || (linkwind == WIND_NONE && waited < grace);
         waited += STOPPOLL_MS)
        dossleep(STOPPOLL_MS);
    if (linklostsay)
        linklostsay();   // what the transfer did, as on a lost link
    char list[PATHBUF];
    filestatus fs;
    basefile(list, sizeof list, LST_LOCREM);
    if (list[0] != 0 && dosquerypathinfo(list, &fs) == NO_ERROR)
        plotf("Stopped; resume the transfer with: quillomat S r %s\n", portargs());
    else
        plotnott("Stopped before the transfer began; nothing to resume");
    // The other threads still run: no destructors under them, every stream on disk.
    fflush(nullptr);
    std::_Exit(STOP_STATUS_BASE + osstopsig());
}
