// Packets over the transport: what sendpk and rcvpk do while it runs. A Packet is one
// message; the transport delivers it once, in order, so nothing here numbers, repeats
// or checks it again. The waits still end as the original ones do: the Source gives up
// on a Target that stays silent for as long as its retry limits would have waited, and
// ends at once on a Target that said it stops; the Target lets its operation go for a
// new Source, a silent one, one that stopped, or a stop signal.
#include <cstring>

#include "link/lx.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    WAIT_SLICE_MS = 50,       // a wait of rcvpk between two looks at its reasons to end
};

static uint8_t msg[PK_HDRLEN + PK_RCVDATA];

// ms a Source waits for an answer before it gives up: its receiving limit of reads,
// each a read timeout long, as the original receive layer waits.
static long giveupms()
{
    long rd;
    if (txmeth == TX_PAR) {
        rd = QMPAR_READWAIT_MS;
    } else {
        int f = speedflag >= 1 && speedflag <= 4 ? speedflag : 2;
        rd = comspeeds[f].rtimeout * 10L;
    }
    return rcvlimit() * rd;
}

// One read timeout of the port, real time: what a Target's single look waits.
static long oncems()
{
    if (txmeth == TX_PAR)
        return QMPAR_READWAIT_MS;
    int f = speedflag >= 1 && speedflag <= 4 ? speedflag : 2;
    return comspeeds[f].rtimeout * 10L;
}

int lxends()
{
    if (curmode == MODE_SOURCE) {
        stopcheck();
        if (lxbyeheard)
            linkbye();
        if (lxbroken || lxquietms() > giveupms())
            linklost();
        linkquietcheck(lxquietms());
        return 0;
    }
    if (cutoff != CUT_NONE)
        return 1;
    if (osstopsig() != 0)
        cutoff = CUT_STOP;
    else if (lxbyeheard)
        cutoff = CUT_BYE;
    else if (comhungup())
        cutoff = CUT_HANGUP;
    else if (lxbroken || (inop && dosmscount() - lxheardmc > (uint32_t)srcgiveupms()))
        cutoff = CUT_SILENT;
    return cutoff != CUT_NONE;
}

static size_t encodepk(Packet *p)
{
    bumpseq(p);
    p->seqnum = (uint8_t)(curmode == MODE_SOURCE ? locseq : remseq);
    p->ackseq = (uint8_t)previnseq;
    p->crc = 0;
    return (size_t)pkencode(p, msg);
}

int lxsendpk(Packet *p)
{
    if (curmode == MODE_TARGET && cutoff != CUT_NONE)
        return 0;
    size_t n = encodepk(p);
    while (lxput(LXM_PACKET, msg, n) != 0) {
        if (lxends())
            return 0;
        lxwait(WAIT_SLICE_MS);
    }
    lxpump();
    return 0;
}

int lxsendonce(Packet *p)
{
    size_t n = encodepk(p);
    if (lxput(LXM_PACKET, msg, n) != 0)
        return 1;
    lxpump();
    return 0;
}

// The next Packet among the messages that have come; 1 with it in p.
static int nextpk(Packet *p)
{
    int type;
    size_t n;
    while (lxget(&type, msg, sizeof msg, &n)) {
        if (type != LXM_PACKET || n < PK_HDRLEN)
            continue;
        pkdecodehdr(msg, p);
        if (p->datalen < 0 || (size_t)p->datalen != n - PK_HDRLEN || p->datalen >= PK_RCVDATA)
            continue;
        memcpy(p->data, msg + PK_HDRLEN, n - PK_HDRLEN);
        p->data[p->datalen] = 0;
        previnseq = p->seqnum;
        nextinseq = (p->seqnum + 1) % winsize;
        return 1;
    }
    return 0;
}

int lxrcvpk(Packet *p, int once)
{
    long long start = osnowms();
    for (;;) {
        if (nextpk(p)) {
            if (curmode == MODE_SOURCE)
                linkquietcheck(0);
            return 0;
        }
        if (lxends())
            return 1;
        if (once && osnowms() - start >= oncems())
            return 1;
        lxwait(WAIT_SLICE_MS);
    }
}

int lxawait(int cmd, long ms)
{
    long long start = osnowms();
    Packet p;
    while (osnowms() - start < ms) {
        if (nextpk(&p) && p.cmd == cmd)
            return 0;
        if (lxwait(WAIT_SLICE_MS))
            return 1;
    }
    return 1;
}
