// The Source's end on a stop signal, as far as the link goes. The thread that owns
// the link ends the file in flight as abandoned, so that the Target keeps its old
// copy and leaves no unfinished one, removes its own unfinished copy of a file it
// was fetching and closes the port. main then says how to resume and ends the
// program (transfer/stopped.cpp).
#include "link/link.h"
#include "link/lx.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    STOPWAIT_MS = 1000,   // the Target's answer to the abandoning end, at most (real time:
                          // the reads are the port's)
    PARK_MS = 1000,
};

int stopend;
void (*stopkeep)();
std::atomic<int> linkwind{WIND_NONE};

void stopcheck()
{
    if (curmode == MODE_SOURCE && linkwind == WIND_NONE && osstopsig() != 0)
        linkstop();
}

// The Target's answer to the end (it acknowledges the end's sequence number), or a
// second of silence; every empty look sends the end again.
static void awaitend(int cmd)
{
    uint32_t start = dosmscount(), wait = (uint32_t)osunscaled(STOPWAIT_MS);
    Packet p;
    for (int k = 1; k == 1 || dosmscount() - start < wait; k++) {
        if (linkget(&p) != 0) {
            rtxpack(locseq);
            continue;
        }
        if (chkcrc(&p) == 0 && p.seqmark == SEQMARK_SEQ && p.cmd == cmd && p.ackseq == (uint8_t)locseq)
            return;
    }
}

void linkstop()
{
    linkwind = WIND_BUSY;
    if (stopend != 0) {
        Packet p;
        pkfill(&p, stopend, 1, nullptr, 0);
        int cmd = stopend == LO_SENDEND ? LO_SENDEND : PK_ACK;
        if (sendonce(&p) == 0) {
            if (lxon)
                lxawait(cmd, STOPWAIT_MS);
            else
                awaitend(cmd);
        }
        stopend = 0;
    }
    // A Target of ours lets go at once instead of waiting out its patience.
    lxbye();
    if (stopkeep)
        stopkeep();
    // The unfinished copy of a file being fetched goes; a kept one stays for the
    // next fetch.
    osfabandon();
    if (txmeth == TX_COM)
        closecom();
    else if (txmeth == TX_PAR)
        closepar();
    linkwind = WIND_DONE;
    for (;;)
        dossleep(PARK_MS);
}
