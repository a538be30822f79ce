// Pacing: long transfers give both machines a rest of one second after every 50 file
// lines and after every 2,000,000 bytes moved.
#include "link/xcaps.h"
#include "transfer/transfer.h"

int pausecnt;
std::atomic<int> bothsleeps{0};

int pacelinedue()
{
    pausecnt++;
    if (pausecnt <= PACE_LINES)
        return 0;
    totbytesdone = (uint32_t)xfer_pr.bytesdone;
    pausecnt = 0;
    return 1;
}

// Unsigned, so a byte count that wrapped past 2^31 still measures the distance.
int pacebytesdue()
{
    if ((uint32_t)xfer_pr.bytesdone - totbytesdone <= (uint32_t)PACE_BYTES)
        return 0;
    totbytesdone = (uint32_t)xfer_pr.bytesdone;
    return 1;
}

int dobothsidesleep(int ms)
{
    Packet pk;
    uint8_t b[4];
    put32(b, (uint32_t)ms);
    int rc = loxchg(&pk, LO_BOTHSLEEP, 1, b, 4);
    return rc == PK_ACK ? 0 : rc;
}

// The Target answers before it sleeps, so both pauses run side by side. In fast mode
// neither machine needs the rest, and the Target is not asked for one.
void pacepause()
{
    if (xhas(XF_FAST))
        return;
    dobothsidesleep(PACE_MS);
    dossleep(PACE_MS);
    bothsleeps++;
}

void pacebytes()
{
    if (pacebytesdue())
        pacepause();
}
