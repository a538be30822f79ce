// The Target's parameter and small-service handlers: the group's parameters, base
// directories, progress counts, pauses and the parallel driver's blast timing.
#include <cstring>

#include "lists/lists.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"
#include "target/target.h"
#include "common/records.h"

void rercvparms(const uint8_t *data, int n)
{
    // A short record leaves the missing fields 0 rather than stale.
    tspdecode(data, n < 0 ? 0 : (n > TSP_BYTES ? TSP_BYTES : n), &tsendparms);
    reempty(PK_ACK, 0);
}

void resendmultsizes()
{
    uint8_t rec[XFER_BYTES];
    xferencode(&xfer_pr, rec);
    rereply(PK_ACK, 0, rec, XFER_BYTES);
}

void resendbasedir()
{
    rereply(PK_ACK, 0, basedir, (int)strlen(basedir));
}

void regetremcurs()
{
    reempty(PK_ACK, 0);
}

void regetloccurs()
{
    reempty(PK_ACK, 0);
}

void reshowab(const Packet *pk)
{
    myconfig.showab = pk->data[0];
    reempty(PK_ACK, 0);
}

void redobothsleep(const Packet *pk)
{
    uint32_t ms = pk->datalen >= 4 ? get32(pk->data) : 0;
    if (ms > BOTHSLEEP_MAXMS)
        ms = BOTHSLEEP_MAXMS;
    reempty(PK_ACK, 0);
    dossleep(ms);
}

void regoblast()
{
    // The answer still goes out with the old timing; the switch applies from the
    // next Packet on.
    reempty(PK_ACK, 0);
    setblastmode(inittmrout, inittmrin);
}

void restartdircurse()
{
    rerecursdir();
    reempty(PK_ACK, 0);
}
