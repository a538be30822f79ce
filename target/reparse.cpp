// The Target's command loop: it waits for the Source's connection request,
// answers it, takes part in the speed negotiation on the parallel link, and then
// serves one command after another until an ending command arrives.
#include "blast/blast.h"
#include "common/common.h"
#include "link/link.h"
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
        if (rcvconn(p) != 0 || p->cmd != LO_CONNECT)
            continue;
        locautostart = p->data[1];
        remautostart = (locautostart != 0 && myconfig.autoconnect != 0) ? 1 : 0;
        xanswer(p, globcmpres == 0 ? xoffer() : xoffer() & ~(uint32_t)XF_ZSTD);
        makereply(p);
        dossleep(CONN_REPLY_MS);
        if (sendconn(p) != 0)
            continue;
        conreply = *p;
        conanswer = 1;
        dosentercritsec();
        connected = 0;
        dosexitcritsec();
    }
    if (txmeth == TX_PAR && remautostart == 0) {
        plotnott("Negotiating Speed...");
        doaremnego();
    } else {
        mydel = myconfig.remdel;
        if (txmeth == TX_PAR)
            setdel(mydel);
    }
    plotnott("Connected");
    xsay();
    winsize = 100;
    remseq = 0;
    previnseq = 0;
    nextinseq = 1;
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
    waitconnect(&pk);
    consetconfig();
    doscreatemutexsem("\\sem32\\SEM_BUF", &sem_buf, 0);
    for (;;) {
        peerpause(LOOP_NEXT_MS);
        if (rcvpk(&pk) != 0) {
            dossleep(LOOP_EMPTY_MS);
            continue;
        }
        int r = dispatch(&pk);
        if (r == LOOP_GOON)
            continue;
        return r == LOOP_QUIT ? 1 : 0;
    }
}
