// The other side's half of the tree stream as this side reads it: the messages the
// transport delivers, expanded or taken as they are, and cut into records.
#include "blast/tree.h"
#include "link/lx.h"
#include "os2/bytes.h"
#include "os2/os2.h"

enum { TS_HEAD = 5 };

static oszs *dz;              // the decompressor; NULL until a compressed segment comes
static std::string inbuf;     // stream bytes not yet read as records
static size_t inat;           // where the next record starts
static int broken;            // the stream can't be read on
static uint8_t msg[LX_MAXMSG];

int tropenin()
{
    trclosein();
    return 0;
}

void trclosein()
{
    oszfree(dz);
    dz = nullptr;
    inbuf.clear();
    inat = 0;
    broken = 0;
}

// One more message into inbuf: 1 when one came, 0 when none is there.
static int takemsg()
{
    int type;
    size_t n;
    while (lxget(&type, msg, sizeof msg, &n)) {
        if (type != LXM_STREAM || n < 1)
            continue;
        if (msg[0] == TS_RAW) {
            inbuf.append((const char *)msg + 1, n - 1);
        } else if (msg[0] == TS_ZSTD) {
            if (!dz && !(dz = oszdnew()))
                broken = 1;
            if (dz && oszdput(dz, msg + 1, n - 1, &inbuf) != 0)
                broken = 1;
        } else {
            broken = 1;
        }
        return 1;
    }
    return 0;
}

int trnext(int *type, trread *r)
{
    for (;;) {
        if (broken)
            return -1;
        size_t have = inbuf.size() - inat;
        if (have >= TS_HEAD) {
            const uint8_t *h = (const uint8_t *)inbuf.data() + inat;
            uint32_t len = get32(h + 1);
            if (len > TR_MAXREC) {
                broken = 1;
                return -1;
            }
            if (have >= TS_HEAD + len) {
                *type = h[0];
                r->p = h + TS_HEAD;
                r->n = len;
                r->at = 0;
                r->bad = 0;
                inat += TS_HEAD + len;
                return 1;
            }
        }
        // What was read goes before more comes in, so that inbuf stays small.
        if (inat > 0) {
            inbuf.erase(0, inat);
            inat = 0;
        }
        if (!takemsg())
            return 0;
    }
}
