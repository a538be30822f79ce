// The commands a Target serves while the Source has paused a blast.
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"

static Packet bpk;

int blrestartit()
{
    return reempty(PK_ACK, 0) == 1 ? 1 : 0;
}

void blparse()
{
    for (;;) {
        dossleep(LOOP_NEXT_MS);
        if (rcvpk(&bpk) != 0)
            return;   // let go: the blast receive ends as well
        if ((bpk.cmd & 0xFF) == LO_BLASTRESUME) {
            blrestartit();
            return;
        }
        if (reanytime(&bpk) == 0)
            plotnott("Received unknown command");
    }
}
