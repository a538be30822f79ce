// The exchange at connection that tells two programs of ours from any other pair,
// and the features they agree on (the wire form is in xcaps.h).
#include <cstdio>
#include <string>

#include "link/xcaps.h"
#include "os2/os2.h"
#include "startup/startup.h"

// Settles in one request and one reply what both ends may use. The Source marks its request with
// xmark and reads the reply with xtake; the Target runs xanswer on the request, then xextend on
// its reply. The result lies in xpeer, xfeat and xversion, which xtake and xanswer clear first, so
// a refused exchange leaves nothing agreed.
enum { XC_OFFERBITS = 0xFF };   // what the request's ackseq can carry

int xpeer;
uint32_t xfeat;
int xversion;
uint32_t xsession;

static const struct {
    uint32_t bit;
    const char *name;
} featnames[] = {
    {XF_ZSTD, "compression"},
    {XF_FAST, "fast mode"},
    {XF_PARMPIECES, "parameters in pieces"},
    {XF_OUTCOME, "file outcomes"},
    {XF_RESUME, "resume"},
    {XF_LINKX, "framed transport"},
    {XF_TREE, "tree stream"},
};

// The tree stream rides on the transport: without it, it is off too.
static uint32_t whole(uint32_t f)
{
    return (f & XF_LINKX) ? f : f & ~(uint32_t)XF_TREE;
}

uint32_t xoffer()
{
    return myconfig.noext != 0 ? 0 : whole((uint32_t)XF_ALL & ~(uint32_t)myconfig.xoff);
}

void xforget()
{
    xpeer = 0;
    xfeat = 0;
    xversion = 0;
    xsession = 0;
}

void xmark(Packet *rq)
{
    uint32_t offer = xoffer() & XC_OFFERBITS;
    if (offer == 0)
        return;
    rq->seqnum = XC_MARK;
    rq->ackseq = (uint8_t)offer;
}

void xtake(const Packet *rp)
{
    xforget();
    uint32_t offer = xoffer() & XC_OFFERBITS;
    if (offer == 0 || rp->datalen < 3 + XC_EXTBYTES || rp->data[3] != XC_MARK || rp->data[4] == 0)
        return;
    xpeer = 1;
    xversion = rp->data[4];
    // Never more than was offered, whatever the answer says.
    xfeat = get32(rp->data + 5) & offer;
    if (xversion < 2 || rp->datalen < 3 + XC_EXTBYTES + XC_SESSIONBYTES)
        xfeat &= ~(uint32_t)XF_NEEDSESSION;
    else if (xfeat & XF_NEEDSESSION)
        xsession = get32(rp->data + 3 + XC_EXTBYTES);
    xfeat = whole(xfeat);
}

void xanswer(const Packet *rq, uint32_t own)
{
    xforget();
    if (xoffer() == 0 || rq->seqnum != XC_MARK)
        return;
    xpeer = 1;
    xversion = XC_VERSION;
    xfeat = whole(rq->ackseq & own & xoffer());
    uint8_t r[XC_SESSIONBYTES];
    if ((xfeat & XF_NEEDSESSION) && osrandom(r, sizeof r) == 0)
        xsession = get32(r);
    else
        xfeat &= ~(uint32_t)XF_NEEDSESSION;
}

void xextend(Packet *rp)
{
    if (xpeer != 1)
        return;
    rp->data[3] = XC_MARK;
    rp->data[4] = XC_VERSION;
    put32(rp->data + 5, xfeat);
    put32(rp->data + 3 + XC_EXTBYTES, xsession);
    rp->datalen = 3 + XC_EXTBYTES + XC_SESSIONBYTES;
    rp->data[rp->datalen] = 0;
}

const char *xpeername()
{
    if (xpeer != 1)
        return "the original protocol";
    return xhas(XF_FAST) ? "a program of ours, fast mode" : "a program of ours";
}

void xsay()
{
    if (quiet)
        return;
    if (xpeer == 1) {
        std::string names;
        for (auto &f : featnames)
            if (xhas(f.bit))
                names += (names.empty() ? "" : ", ") + std::string(f.name);
        fprintf(stderr, "Link mode: extended, with a program of ours (%s)\n",
                names.empty() ? "no features" : names.c_str());
    } else if (xoffer() == 0) {
        fprintf(stderr, "Link mode: original protocol (extensions switched off here: noext in "
                        "QUILLMAT.CFG)\n");
    } else {
        fprintf(stderr, "Link mode: original protocol (the other end is not a program of ours, "
                        "or has its extensions switched off)\n");
    }
    fflush(stderr);
}
