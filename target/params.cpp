// The Target's parameter and small-service handlers: the group's parameters, base
// directories, progress counts, pauses and the parallel driver's blast timing.
#include <algorithm>
#include <cstring>

#include "link/xcaps.h"
#include "lists/lists.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"
#include "target/target.h"
#include "common/records.h"

// The record as the pieces of a Source of ours bring it (XF_PARMPIECES): it takes
// effect with its last byte, whole.
static uint8_t parmpieces[TSP_BYTES];

// A Source told "no compressor" at connection sends plain chunks (and an original
// one still sends docompress 1): expanding them would fail every chunk, and
// compressing a fetched file would send what it can't read.
static void takeparms(const uint8_t *b, int n)
{
    tspdecode(b, n, &tsendparms);
    if (!xhas(XF_ZSTD))
        tsendparms.docompress = 0;
}

void rercvparms(const Packet *pk)
{
    int n = pk->datalen < 0 ? 0 : std::min<int>(pk->datalen, TSP_BYTES);
    if (pk->parm == 0 || !xhas(XF_PARMPIECES)) {
        // A short record leaves the missing fields 0 rather than stale.
        takeparms(pk->data, n);
        reempty(PK_ACK, 0);
        return;
    }
    int off = pk->parm - 1;
    if (off < 0 || off + n > TSP_BYTES) {
        reempty(RE_FAIL, 0);
        return;
    }
    if (off == 0)
        memset(parmpieces, 0, sizeof parmpieces);
    memcpy(parmpieces + off, pk->data, (size_t)n);
    if (off + n == TSP_BYTES)
        takeparms(parmpieces, TSP_BYTES);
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
    tracestart("blast timing: agreed");
}

// A walk whose lists could not be written lists less than the Source asked for; a
// Source of ours hears so (the original protocol has only the acknowledgement).
void restartdircurse()
{
    int bad = rerecursdir();
    if (bad) {
        logit(1, "Directory walk failed: a work list could not be read or written");
        logit(2, "Directory walk failed: a work list could not be read or written");
    }
    reempty(bad && xhas(XF_OUTCOME) ? RE_FAIL : PK_ACK, 0);
}
