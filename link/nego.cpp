// Speed negotiation on the parallel link: each side sends probes at falling
// output delays for five seconds while the other listens, so each learns the
// smallest delay at which the peer's Packets still got through; the values are
// exchanged and each side works with a margin above what the other measured.
//
// Between two programs of ours in fast mode a phase is one burst of the schedule
// down to its floor, and the listener stops at the floor or at the first read that
// finds the line quiet after a probe: the same Packets and the same measurement
// (the last probe heard is the smallest delay that got through), without the ten
// seconds that only an OS/2 driver's timers needed.
#include <cstdlib>

#include "link/link.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    PHASE_HUNDREDTHS = 500,   // one sending or listening phase: five seconds
    MINUTE_HUNDREDTHS = 6000,
    PHASE_MAXREADS = 1000,    // a listening phase reads at most this often
    TRIAL_START = 200,        // the schedule starts below this delay
    TRIAL_FAST = 75,          // above it the delay falls by 10, below by 2
    PROBE_MIN = 1,            // a probe value taken as measured: 1..99
    PROBE_MAX = 99,
    NEGO_SUBST = 500,         // a peer value of 0 or above 499 stands for "slow"
    NEGO_SUBSTABOVE = 499,
    BLAST_CLOSE = 10,         // measured values this close allow blast timing
    FLOOR_SENDS = 3,          // a burst ends with this many probes at the floor, so
                              // that one lost Packet does not leave its listener
                              // waiting out a read for the end
};

// 1 when the phases are bursts: both ends are ours and agreed on fast mode.
static int burst()
{
    return xhas(XF_FAST);
}

int nowhundredths()
{
    datetime dt;
    dosgetdatetime(&dt);
    return dt.seconds * 100 + dt.hundredths;
}

int elapsed(int start)
{
    int e = nowhundredths() - start;
    return e < 0 ? e + MINUTE_HUNDREDTHS : e;
}

int nexttrial(int d)
{
    d = d > TRIAL_FAST ? d - 10 : d - 2;
    return d < 1 ? 1 : d;
}

int workdelay(int v)
{
    int q = v + v / 4;
    int d = q + (initoutdel > 130 ? 5 : 2);
    if (initoutdel > 200)
        d += 3;
    if (initoutdel > 300)
        d += 3;
    if (initoutdel > 400)
        d += 3;
    stats.lowdel = (unsigned)d;
    stats.highdel = (unsigned)(2 * d + 3);
    mydel = d;
    setdel(d);
    return d;
}

static void probe(Packet *p, int cmd, int seqmark, int d)
{
    p->datalen = 3;
    p->cmd = (int16_t)cmd;
    p->parm = PARM_PROBE;
    p->seqnum = p->ackseq = 0;
    p->seqmark = (int16_t)seqmark;
    put16(p->data, d);
    p->data[2] = 0;
    p->data[3] = 0;
}

// The delay a probe carries, or 0 when p is no probe of cmd or its value is out
// of range.
static int probevalue(const Packet *p, int cmd)
{
    if (p->cmd != cmd || p->datalen != 3 || p->parm != PARM_PROBE)
        return 0;
    int v = (int16_t)get16(p->data);
    return (v >= PROBE_MIN && v <= PROBE_MAX) ? v : 0;
}

// A stop signal during a phase: the Source winds down (stopcheck); the Target cuts
// its phases short (1), and its loop then lets go at its first receive.
static int stopped()
{
    stopcheck();
    return osstopsig() != 0;
}

static void sendphase(int cmd, int seqmark, int pause)
{
    Packet p;
    int d = TRIAL_START, floors = 0, sent = 0;
    const char *end = "for 5 s";
    for (int start = nowhundredths(); elapsed(start) <= PHASE_HUNDREDTHS;) {
        if (stopped()) {
            end = "cut short by a stop signal";
            break;
        }
        if (burst() && floors == FLOOR_SENDS) {
            end = "in a burst down to the floor";
            break;
        }
        d = nexttrial(d);
        floors += d == PROBE_MIN;
        setdel(d);
        probe(&p, cmd, seqmark, d);
        sendconn(&p);
        sent++;
        peerpause((unsigned long)pause);
    }
    tracestart("probes: %d sent %s", sent, end);
}

// A listening phase: the probes heard and why it ended.
struct listening {
    int start = nowhundredths();
    int heard = 0;
    const char *end = "after 5 s";

    int going(int n)
    {
        if (n < PHASE_MAXREADS && elapsed(start) <= PHASE_HUNDREDTHS)
            return 1;
        if (n >= PHASE_MAXREADS)
            end = "at its read limit";
        return 0;
    }
    // In a burst the phase is over once the floor was heard, or once a read after
    // the first probe found nothing: the peer has sent all it will. v: the probe's
    // value, 0 none; got: 0 when the read brought nothing.
    int over(int got, int v)
    {
        heard += v != 0;
        if (!burst())
            return 0;
        if (v == PROBE_MIN)
            end = "at the floor";
        else if (!got && hisdel != 0)
            end = "when the line went quiet";
        else
            return 0;
        return 1;
    }
    void say() { tracestart("probes: %d heard, smallest delay %d, %s", heard, hisdel, end); }
};

int doalocnego()
{
    if (doanautoflag == 1) {
        mydel = myconfig.locdel;
        setdel(mydel);
        tracestart("probes: none, the remembered delay %d", mydel);
        return 0;
    }
    hisdel = 0;
    sendphase(LO_CONNECT, SEQMARK_SEQ, SRC_PROBE_MS);
    Packet p;
    listening l;
    for (int n = 0; l.going(n); n++) {
        stopped();
        if (rcvconn(&p) != 0) {
            if (l.over(0, 0))
                break;
            continue;
        }
        int v = probevalue(&p, RE_CONNECT);
        if (v)
            hisdel = v;
        if (l.over(1, v))
            break;
    }
    l.say();
    setdel(initoutdel);
    return 0;
}

int doaremnego()
{
    hisdel = 0;
    Packet p;
    listening l;
    for (int n = 0; l.going(n); n++) {
        if (stopped()) {
            l.end = "cut short by a stop signal";
            break;
        }
        if (rcvconn(&p) != 0) {
            if (l.over(0, 0))
                break;
            peerpause(TGT_EMPTY_MS);
            continue;
        }
        if (p.cmd == LO_CONNECT && p.parm == 0) {
            // The Source is still asking: our reply was lost on the way.
            Packet again = conreply;
            again.data[2] = 0;
            peerpause(REREPLY_MS);
            sendconn(&again);
            continue;
        }
        int v = probevalue(&p, LO_CONNECT);
        if (v)
            hisdel = v;
        if (l.over(1, v))
            break;
    }
    l.say();
    sendphase(RE_CONNECT, 0, TGT_PROBE_MS);
    setdel(initoutdel);
    return 0;
}

int mynegores()
{
    if (doanautoflag == 1) {
        hisdel = 0;
        tracestart("delay exchange: none, both ends remember the connection");
        return 0;
    }
    locseq = 0;
    Packet p;
    uint8_t d[2];
    put16(d, hisdel);
    pkfill(&p, LO_NEGORES, 0, d, sizeof d);
    sendpk(&p);
    int low = initoutdel / 2;
    stats.lowdel = (unsigned)(low < 3 ? 3 : low);
    stats.highdel = (unsigned)(initoutdel + 20);
    setdel((int)stats.lowdel);
    rcvpk(&p);
    if (p.cmd == PK_ACK) {
        int v = get16(p.data);
        if (v == 0 || v > NEGO_SUBSTABOVE)
            v = NEGO_SUBST;
        workdelay(v);
        tracestart("delay exchange: the Target heard down to %d, working delay %d", v, mydel);
        if (abs(v - hisdel) < BLAST_CLOSE && myconfig.turbomode == 1)
            setbothblast();
    } else {
        tracestart("delay exchange: no answer");
    }
    return 0;
}

int setbothblast()
{
    Packet p;
    pkfill(&p, LO_GOBLAST, 0, nullptr, 0);
    sendpk(&p);
    rcvpk(&p);
    setblastmode(inittmrout, inittmrin);
    tracestart("blast timing: agreed");
    return 0;
}

int rehisnego(int v)
{
    workdelay(v);
    Packet p;
    uint8_t d[2];
    put16(d, hisdel);
    pkfill(&p, PK_ACK, 0, d, sizeof d);
    int r = sendpk(&p) != 0 ? 1 : 0;
    tracestart("delay exchange: the Source heard down to %d, working delay %d", v, mydel);
    return r;
}
