// Flow control: the parallel driver's output delay follows the retransmission
// rate, one step up for every retransmission and one step down after a run of
// clean Packets, always within the bounds the open and the negotiation set. The
// serial link keeps the same counters but has no delay to send.
#include "link/link.h"
#include "port/port.h"
#include "startup/startup.h"

linkstats stats;

void initstats()
{
    stats.lowdel = 0;
    stats.highdel = 0;
    stats.sentcnt = 0;
}

static void senddel()
{
    if (txmeth == TX_PAR)
        setdel(mydel);
}

void bumpupflow()
{
    unsigned d = (unsigned)mydel + 1;
    if (d > stats.highdel)
        d = stats.highdel;
    mydel = (int)d;
    senddel();
    stats.sentcnt = 0;
}

void bumpdownflow()
{
    unsigned d = (unsigned)mydel - 1;
    if ((unsigned)mydel == 0 || d < stats.lowdel)
        d = stats.lowdel;
    mydel = (int)d;
    senddel();
    stats.sentcnt = 0;
}
