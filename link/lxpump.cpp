// The transport on the line: bytes read from the port and searched for frames, the
// frames taken, the ACKs and DATA frames written as the line's pace allows, and the
// original protocol's connection requests that still count while it runs.
#include <cstring>

#include "link/lx.h"
#include "link/lxint.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

int lxon;
uint32_t lxsession;
long long lxheard;
uint32_t lxheardmc;
int lxbyeheard;
int lxbroken;
unsigned long lxmended;
unsigned long lxresent;

enum {
    RBUF = 4 * (LX_MAXPAYLOAD + LX_OVERHEAD),   // raw bytes from the serial port
    LEAD_MS = 30,             // serial: a frame goes when the line is this close to idle
    QUIET_MS = 40,            // serial: no byte for this long and the last frame is judged
    ACK_DELAY_MS = 10,        // an in-order DATA frame's ACK may wait this long ...
    ACK_EVERY = 2,            // ... or for this many frames
    KEEPALIVE_MS = 1000,      // an ACK at least this often while the other end is there
    KEEPALIVE_FOR_MS = 15000, // the Target stops once its Source has been silent this long
    TICK_MS = 10,             // longest single wait of lxwait: the timers' resolution
    BYES = 3,                 // BYE frames sent when stopping
    SPEC_CONNMAX = 16,        // data bytes of an original connection request
};

static uint8_t rbuf[RBUF];
static size_t rlen;
static long long lastbyte;    // osnowms when bytes last arrived
static double txfreeat;       // serial: osnowms at which the line has sent what we wrote
static int ackdue;            // an ACK is to go at ackat
static long long ackat;
static int sinceack;          // DATA frames taken since the last ACK
static long long lastack;     // osnowms of the last ACK written
static uint8_t fix[LX_MAXPAYLOAD + LX_OVERHEAD];
static uint8_t out[LX_MAXPAYLOAD + LX_OVERHEAD];
static uint8_t body[LX_MAXPAYLOAD];

static int mydir()
{
    return curmode == MODE_SOURCE ? 0 : 1;
}

int lxparallel()
{
    return txmeth == TX_PAR;
}

double lxlinems(size_t n)
{
    if (lxparallel())
        return 0;
    int f = speedflag >= 1 && speedflag <= 4 ? speedflag : 2;
    return (double)n * 10000.0 / comspeeds[f].baud;
}

void lxstart(uint32_t session)
{
    lxsendreset();
    lxrecvreset();
    lxsession = session;
    lxheard = lastbyte = lastack = osnowms();
    lxheardmc = dosmscount();
    lxbyeheard = lxbroken = 0;
    txfreeat = 0;
    ackdue = sinceack = 0;
    rlen = lxparallel() ? 0 : comtakeahead(rbuf, sizeof rbuf);
    lxon = 1;
}

void lxstop()
{
    lxon = 0;
    rlen = 0;
}

long lxquietms()
{
    return lxon ? (long)(osnowms() - lxheard) : 0;
}

// One frame onto the line. 0 written, 1 not (the parallel cable had no room, or
// nobody holds its other end).
static int sendframe(int kind, uint32_t off, const uint8_t *payload, size_t len)
{
    size_t n = lxencode(kind, off, payload, len, lxsession, mydir(), out);
    size_t put = 0;
    int h = lxparallel() ? parhand : xhand;
    int rc = doswrite(h, out, n, &put);
    if (!lxparallel()) {
        double now = (double)osnowms();
        txfreeat = (txfreeat > now ? txfreeat : now) + lxlinems(n);
    }
    return rc == NO_ERROR && put == n ? 0 : 1;
}

static void sendack(long long now)
{
    uint8_t a[LXACK_FIXED + 6 * LX_SACKS];
    size_t n = lxmakeack(a);
    sendframe(LX_KIND_ACK, 0, a, n);
    ackdue = 0;
    sinceack = 0;
    lastack = now;
}

// An original connection request among the bytes: a Source that did not hear our
// reply gets it again; a new Source lets the old one's operation go. The bytes the
// request took, or 0 when none starts here.
static size_t connrequest(const uint8_t *in, size_t n)
{
    if (n < PK_HDRLEN)
        return 0;
    Packet p;
    pkdecodehdr(in, &p);
    if (p.cmd != LO_CONNECT || p.datalen < 0 || p.datalen > SPEC_CONNMAX ||
        n < (size_t)(PK_HDRLEN + p.datalen))
        return 0;
    memcpy(p.data, in + PK_HDRLEN, (size_t)p.datalen);
    if (chkcrc(&p) != 0 || p.parm != 0)
        return 0;
    if (curmode == MODE_TARGET) {
        if (conanswer == 1)
            linkput(&conreply);
        else
            cutoff = CUT_SOURCE;
    }
    return PK_HDRLEN + (size_t)p.datalen;
}

static void takeframe(const lxframe *f, long long now)
{
    lxheard = now;
    lxheardmc = dosmscount();
    conanswer = 0;
    if (f->mended)
        lxmended++;
    switch (f->kind) {
    case LX_KIND_DATA:
        if (lxtakedata(f->off, f->payload, f->len, f->mended)) {
            ackdue = 1;
            ackat = now;
        } else {
            if (!ackdue) {
                ackdue = 1;
                ackat = now + ACK_DELAY_MS;
            }
            if (++sinceack >= ACK_EVERY)
                ackat = now;
        }
        break;
    case LX_KIND_ACK:
        lxtakeack(f->payload, f->len, now);
        break;
    case LX_KIND_BYE:
        lxbyeheard = 1;
        break;
    }
}

// The serial bytes held, searched from the start: frames taken, stray bytes skipped.
static void parseserial(long long now)
{
    int quiet = now - lastbyte > QUIET_MS;
    size_t at = 0;
    while (at < rlen) {
        lxframe f;
        size_t used = 0;
        int r = lxfind(rbuf + at, rlen - at, lxsession, 1 - mydir(), lxexpect(), quiet, &f, &used, fix);
        if (r == LXF_FOUND) {
            takeframe(&f, now);
            at += used;
            continue;
        }
        // A header that passed by chance can ask for more than ever comes: once the
        // buffer is full it is passed over.
        if (r == LXF_MORE && rlen < sizeof rbuf)
            break;
        size_t req = connrequest(rbuf + at, rlen - at);
        at += req ? req : 1;
    }
    memmove(rbuf, rbuf + at, rlen - at);
    rlen -= at;
}

// Reads what the port holds, waiting up to ms for the first of it.
static void readin(long ms)
{
    long long now;
    if (lxparallel()) {
        size_t got = 0;
        while (dosreadsome(parhand, fix, sizeof fix, ms, &got) == NO_ERROR && got > 0) {
            now = osnowms();
            lxframe f;
            size_t used = 0;
            // A datagram is one frame; the fix buffer it came in is lxfind's own too.
            memcpy(rbuf, fix, got);
            if (lxfind(rbuf, got, lxsession, 1 - mydir(), lxexpect(), 1, &f, &used, fix) == LXF_FOUND)
                takeframe(&f, now);
            else
                connrequest(rbuf, got);
            ms = 0;
        }
        return;
    }
    for (;;) {
        size_t got = 0;
        if (rlen >= sizeof rbuf)
            break;
        if (dosreadsome(xhand, rbuf + rlen, sizeof rbuf - rlen, ms, &got) != NO_ERROR || got == 0)
            break;
        rlen += got;
        lastbyte = osnowms();
        ms = 0;
    }
    parseserial(osnowms());
}

static int paceok(long long now)
{
    return lxparallel() || txfreeat - (double)now <= LEAD_MS;
}

// The next frame the line may take now: an ACK that is due, then DATA, then an ACK
// that keeps the other end from thinking us gone. 1 when one was written.
static int writeone(long long now)
{
    if (!paceok(now))
        return 0;
    if (ackdue && now >= ackat) {
        sendack(now);
        return 1;
    }
    uint64_t off;
    size_t n;
    if (lxnextdata(now, &off, body, &n)) {
        if (sendframe(LX_KIND_DATA, (uint32_t)off & 0xFFFFFF, body, n) != 0)
            lxunsent(off);
        return 1;
    }
    int there = curmode == MODE_SOURCE || now - lxheard < KEEPALIVE_FOR_MS;
    if (now - lastack >= KEEPALIVE_MS && there) {
        sendack(now);
        return 1;
    }
    return 0;
}

int lxpump()
{
    if (!lxon)
        return 0;
    readin(0);
    long long now = osnowms();
    for (int k = 0; k < 8 && writeone(now); k++)
        now = osnowms();
    return lxbyeheard;
}

int lxwait(long ms)
{
    if (!lxon)
        return 0;
    if (lxpump())
        return 1;
    readin(ms < (long)TICK_MS ? ms : (long)TICK_MS);
    return lxpump();
}

int lxput(int type, const uint8_t *b, size_t n)
{
    if (n > LX_MAXMSG || lxroom() < LX_MSGHDR + n)
        return 1;
    uint8_t h[LX_MSGHDR] = {(uint8_t)type, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16)};
    lxqueue(h, sizeof h);
    lxqueue(b, n);
    return 0;
}

void lxbye()
{
    if (!lxon)
        return;
    for (int i = 0; i < BYES; i++)
        sendframe(LX_KIND_BYE, 0, nullptr, 0);
}
