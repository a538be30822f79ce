// Sending one Packet: numbered, protected, kept in the ring for retransmission and
// written until the link takes it. The Source gives up after its sending limit;
// the Target, which has nobody to report to, keeps trying for as long as the Source
// itself could still be there.
#include <cstring>

#include "link/link.h"
#include "link/lx.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    SEND_BASE = 600, SEND_MAX = 6000,   // the Source's sending limit, scaled by autoretry
    RCV_BASE = 200, RCV_MAX = 2000,     // its receiving limit
    RTX_EVERY = 40,         // the Source retransmits its slot every 40 failed writes
    PAUSE_EVERY = 10,       // and pauses every 10
    REMPAUSE_EVERY = 21,    // the Target pauses every 21
    FLOW_AT = 10,           // sent counter value at which the delay is lowered
    GIVEUP_MARGIN_PCT = 110,   // the Target waits a tenth longer than the Source would
};

int sendlimit()
{
    long v = (long)SEND_BASE * myconfig.autoretry;
    return (v < SEND_BASE || v > SEND_MAX) ? SEND_BASE : (int)v;
}

int rcvlimit()
{
    long v = (long)RCV_BASE * myconfig.autoretry;
    return (v < RCV_BASE || v > RCV_MAX) ? RCV_BASE : (int)v;
}

// The link fields, the CRC and the ring copy, just before the first write.
static void seal(Packet *p, int seq)
{
    p->crc = 0;
    p->seqnum = (uint8_t)seq;
    p->ackseq = (uint8_t)previnseq;
    compcrc(p);
    uint8_t out[PK_HDRLEN + PK_RCVDATA];
    int n = pkencode(p, out);
    if (n > PK_MAXSEND)
        n = PK_MAXSEND;
    memcpy(bpacket[seq], out, (size_t)n);
}

static void flowcheck()
{
    if (stats.sentcnt == FLOW_AT)
        bumpdownflow();
    stats.sentcnt++;
}

static int locsendpkpar(Packet *p)
{
    bumpseq(p);
    seal(p, locseq);
    int limit = sendlimit();
    for (int k = 1;; k++) {
        if (linkput(p) == 0)
            break;
        stopcheck();
        if (txmeth == TX_COM)
            dossleep(SEND_BUSY_MS);
        if (k > limit)
            linklost();
        if (k % RTX_EVERY == 0) {
            dossleep(SEND_RTX_MS);
            if (rtxpack(locseq) == 0)
                return 0;
        }
        if (k % PAUSE_EVERY == 0)
            dossleep(SEND_PAUSE_MS);
    }
    flowcheck();
    return 0;
}

// Nobody takes what the Target writes once its Source is gone (the parallel cable
// refuses it): it lets the operation go when the Source would have given up too.
static int remsendpkpar(Packet *p)
{
    if (cutoff != CUT_NONE)
        return 0;
    bumpseq(p);
    seal(p, remseq);
    uint32_t start = dosmscount();
    for (int k = 1; linkput(p) != 0; k++) {
        if (osstopsig() != 0) {
            cutoff = CUT_STOP;
            return 0;
        }
        if (dosmscount() - start > (uint32_t)srcgiveupms()) {
            cutoff = CUT_SILENT;
            return 0;
        }
        if (txmeth == TX_COM)
            dossleep(SEND_BUSY_MS);
        if (k % REMPAUSE_EVERY == 0)
            dossleep(SEND_PAUSE_MS);
    }
    flowcheck();
    return 0;
}

int sendonce(Packet *p)
{
    if (lxon)
        return lxsendonce(p);
    bumpseq(p);
    seal(p, curmode == MODE_SOURCE ? locseq : remseq);
    return linkput(p);
}

// A Source is silent while its writes fail (each waits out the port's write timeout,
// then the line's pause) and then while its reads for the answer come back empty
// (each waits out the read timeout; every fourth is followed by a retransmission).
// Both at their limits is the most it can be silent and still alive.
long srcgiveupms()
{
    long wr, rd;
    if (txmeth == TX_PAR) {
        wr = QMPAR_WRITEWAIT_MS;
        rd = QMPAR_READWAIT_MS;
    } else {
        int f = speedflag >= 1 && speedflag <= 4 ? speedflag : 2;
        wr = comspeeds[f].wtimeout * 10L + SEND_BUSY_MS;
        rd = comspeeds[f].rtimeout * 10L;
    }
    long sending = sendlimit() * (wr + (long)SEND_PAUSE_MS / PAUSE_EVERY);
    int rtxevery = xhas(XF_FAST) ? 1 : EMPTY_RTX_EVERY;   // as the Source's receive does
    long waiting = rcvlimit() * (rd + (long)RCV_PAUSE_MS / PAUSE_EVERY) + rcvlimit() / rtxevery * wr;
    return (sending + waiting) * GIVEUP_MARGIN_PCT / 100;
}

int sendpk(Packet *p)
{
    if (lxon)
        return lxsendpk(p);
    int r = curmode == MODE_SOURCE ? locsendpkpar(p) : remsendpkpar(p);
    // The side routine has counted the Packet already. The second count is the
    // link's rule, not a slip: it is what lowers the delay on the sixth clean Packet
    // after a change and on every fifth after that.
    stats.sentcnt++;
    return r;
}
