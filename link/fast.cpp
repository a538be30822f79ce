// Fast mode (XF_FAST): between two programs of ours that both have their extensions
// on, the pauses that only gave an OS/2 machine of its day time to keep up are left
// out. What the line and the disk need stays: the waits for answers, the read
// timeouts, the retransmissions.
#include "link/link.h"
#include "link/xcaps.h"
#include "os2/os2.h"

void peerpause(unsigned long ms)
{
    if (!xhas(XF_FAST))
        dossleep(ms);
}
