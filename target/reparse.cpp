// The Target's command loop: it waits for the Source's connection request,
// answers it, takes part in the speed negotiation on the parallel link, and then
// serves one command after another until an ending command arrives or it is
// stopped. A new Source that asks to connect is always served: what the old one
// left unfinished is let go first, as it is when the Source falls silent.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "link/link.h"
#include "link/lx.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"
#include "target/target.h"

// The connection reply in the buffer that held the request. The compressor is
// offered only to a Source of ours: another one would compress in its own format,
// which we can't expand.
static void makereply(Packet *p)
{
    p->datalen = 3;
    p->cmd = RE_CONNECT;
    p->parm = 1;
    p->seqnum = p->ackseq = 0;
    p->crc = 0;
    p->seqmark = 0;
    p->data[0] = MACHINE_TARGET;
    p->data[1] = xhas(XF_ZSTD) ? CMPFLAG_OPEN : CMPFLAG_NONE;
    p->data[2] = remautostart == 1 ? 1 : 0;
    p->data[3] = 0;
    xextend(p);
}

static void waitconnect(Packet *p)
{
    while (connected == 1) {
        if (osstopsig() != 0) {
            cutoff = CUT_STOP;
            return;
        }
        if (rcvconn(p) != 0) {
            if (comhungup() && reopenport() != 0)
                cutoff = CUT_STOP;
            continue;
        }
        if (p->cmd != LO_CONNECT)
            continue;
        locautostart = p->data[1];
        remautostart = (locautostart != 0 && myconfig.autoconnect != 0) ? 1 : 0;
        xanswer(p, globcmpres == 0 ? xoffer() : xoffer() & ~(uint32_t)XF_ZSTD);
        makereply(p);
        peerpause(CONN_REPLY_MS);   // the request has told us who asks
        if (sendconn(p) != 0)
            continue;
        tracestart("connection: reply sent, %s", xpeername());
        conreply = *p;
        conanswer = 1;
        dosentercritsec();
        connected = 0;
        dosexitcritsec();
    }
    if (txmeth == TX_PAR && remautostart == 0) {
        logit(0, "Negotiating Speed...");
        doaremnego();
    } else {
        mydel = myconfig.remdel;
        if (txmeth == TX_PAR)
            setdel(mydel);
    }
    logit(0, "Connected");
    xsay();
    tracestart("connected: serving commands");
    winsize = 100;
    remseq = 0;
    previnseq = 0;
    nextinseq = 1;
    if (xhas(XF_LINKX))
        lxstart(xsession);
}

// The connection phase, then the connection recorded; a stop signal that comes
// first leaves cutoff set.
static void connectphase(Packet *p)
{
    waitconnect(p);
    if (cutoff == CUT_NONE)
        consetconfig();
}

// What one Source's connection set up goes with it: the next Source is met as the
// first one was, and negotiates afresh.
static void freshlink()
{
    lxstop();
    conanswer = 0;
    xforget();
    locautostart = 0;
    remautostart = 0;
    hisdel = 0;
    memset(&tsendparms, 0, sizeof tsendparms);
    if (txmeth == TX_PAR)
        partiming();
    connected = 1;
}

// The operation in progress is let go and one line says why; a new Source is then
// connected. 1 when the loop is to end (a stop signal), else 0.
static int letgo(Packet *p)
{
    int why = cutoff, busy = reinop();
    reabandon();
    cutoff = CUT_NONE;
    switch (why) {
    case CUT_SILENT:
        plotnott("No word from the Source; current operation abandoned");
        return 0;
    case CUT_STOP:
        // A Source of ours ends at once, with its resume line, instead of waiting out
        // its patience.
        lxbye();
        logit(busy ? 1 : 0, busy ? "Stopped; current operation abandoned" : "Stopped");
        return 1;
    case CUT_BYE:
        // Its connection is over: the next Source starts with a connection request.
        lxstop();
        logit(busy ? 1 : 0, busy ? "The Source stopped; current operation abandoned" : "The Source stopped");
        return 0;
    case CUT_HANGUP:
        // The Source is gone with the line: the next one starts with a connection
        // request, on the port opened again.
        lxstop();
        if (busy)
            plotnott("The line went away; current operation abandoned");
        if (reopenport() != 0) {
            plotnott("Stopped");
            return 1;
        }
        freshlink();
        connectphase(p);
        return 0;
    default:
        logit(busy ? 1 : 0, busy ? "New connection request; current operation abandoned" : "New connection request");
        freshlink();
        connectphase(p);
        return 0;
    }
}

int reparse()
{
    static Packet pk;   // the receive Packet, with room for the NUL behind its data
    dossleep(LOOP_START_MS);
    locautostart = 0;
    if (connected == 0) {
        plotnott("Already connected error");
        return 1;
    }
    globcmpres = opencompress();
    if (globcmpres != 0) {
        plotnott("Open of QM Compression Driver failed.");
        plotnott("No compression will be used.");
    }
    tracestart("waiting for a connection request");
    connectphase(&pk);
    doscreatemutexsem("\\sem32\\SEM_BUF", &sem_buf, 0);
    for (;;) {
        if (cutoff != CUT_NONE) {
            if (letgo(&pk))
                return 0;
            continue;
        }
        // Between commands only an open operation lets a silent Source go; whatever a
        // command waits for inside it belongs to that operation.
        inop = reinop();
        peerpause(LOOP_NEXT_MS);
        if (rcvpk(&pk) != 0) {
            if (cutoff == CUT_NONE)
                dossleep(LOOP_EMPTY_MS);
            continue;
        }
        inop = 1;
        int r = dispatch(&pk);
        if (r != LOOP_GOON && cutoff == CUT_NONE)
            return r == LOOP_QUIT ? 1 : 0;
    }
}
