// Receiving the next Packet the receiver may accept. Damaged, stray and repeated
// Packets never reach the caller: the Source answers a damaged or stray one by
// resending its own last Packet (its answer was evidently lost or garbled), the
// Target by resending its last answer when the Source repeats a Packet it already
// has. The Target's receive also notices when its operation is to be let go (a new
// Source, a silent one, a stop signal) and then returns 1.
#include "link/link.h"
#include "link/lx.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    PAUSE_EVERY = 10,     // the Source pauses every 10 attempts
};

int cutoff;
int inop;

// Datalen, connection Packets and the NUL behind the data: 1 when p is to be
// ignored.
static int unusable(Packet *p)
{
    if (p->datalen < 0 || p->datalen >= PK_RCVDATA)
        return 1;
    p->data[p->datalen] = 0;
    return p->cmd == LO_CONNECT || p->cmd == RE_CONNECT;
}

static void accept(int seq)
{
    previnseq = seq;
    nextinseq = (seq + 1) % winsize;
}

static int unsequenced(const Packet *p)
{
    return p->cmd == RE_BLASTPKT || p->cmd == LO_BLASTPKT;
}

// When the Source last heard its Target (osnowms), for the note a dead line earns.
static long long heardat;

static int locrcvpkpar(Packet *p)
{
    int limit = rcvlimit();
    int rtxevery = xhas(XF_FAST) ? 1 : EMPTY_RTX_EVERY;
    long long start = osnowms();
    for (int k = 1;; k++) {
        stopcheck();
        linkquietcheck((long)(osnowms() - (heardat > start ? heardat : start)));
        if (k % PAUSE_EVERY == 0)
            dossleep(RCV_PAUSE_MS);
        if (k == limit - 1)
            linklost();
        if (linkget(p) != 0) {
            if (k % rtxevery == 0)
                rtxpack(locseq);
            continue;
        }
        if (chkcrc(p) != 0) {
            linkresync();
            dossleep(RCV_BADCRC_MS);
            rtxpack(locseq);
            continue;
        }
        heardat = osnowms();
        linkquietcheck(0);
        if (unusable(p))
            continue;
        if (p->seqmark != SEQMARK_SEQ) {
            if (unsequenced(p))
                return 0;
            continue;
        }
        if (p->seqnum == nextinseq) {
            accept(nextinseq);
            return 0;
        }
        // While a blast waits for a chunk's verdict the Target's numbering may have
        // moved on without us, so its verdict and its resend requests are taken out
        // of sequence; an exact repeat of the Packet last taken is a stale copy.
        int verdict = p->cmd == RE_CHUNKOK || p->cmd == PK_RESEND;
        if (blastwait == 1 && verdict && p->seqnum != previnseq) {
            accept(p->seqnum % winsize);
            return 0;
        }
        // The answer taken last, once more: the Target answered a copy of our
        // command. Resending for it would have the Target answer twice again, and
        // from then on every exchange would travel twice; a command that was lost
        // is still sent again after the empty reads.
        if (p->seqnum == previnseq)
            continue;
        rtxpack(locseq);
    }
}

// A connection request. Until the first sequenced Packet it is the Source that did
// not hear our reply, which it gets again; after that only a new Source asks, and the
// old one's operation is let go so that the new one is served.
static void request(const Packet *p)
{
    if (p->cmd != LO_CONNECT || p->parm != 0)
        return;
    if (conanswer == 1)
        linkput(&conreply);
    else
        cutoff = CUT_SOURCE;
}

// The Target waits without limit between operations; inside one it waits for as long
// as the Source could still be there, counted from the last Packet heard or the start
// of a wait (not of a repeated single look, whose caller keeps asking).
static uint32_t heard;   // when the Target last heard the Source, or began to wait

// once: 1 after the first read that brings nothing whole (nothing within the read
// timeout, or a damaged Packet), for a Target that asked for something and asks
// again rather than wait for the Source to notice. Either way 1 with cutoff set when
// the operation is let go.
static int remrcvpkpar(Packet *p, int once)
{
    if (!once)
        heard = dosmscount();
    for (;;) {
        if (cutoff != CUT_NONE)
            return 1;
        if (osstopsig() != 0) {
            cutoff = CUT_STOP;
            continue;
        }
        if (inop && dosmscount() - heard > (uint32_t)srcgiveupms()) {
            cutoff = CUT_SILENT;
            continue;
        }
        if (linkget(p) != 0) {
            if (comhungup()) {
                cutoff = CUT_HANGUP;
                continue;
            }
            if (once)
                return 1;
            continue;
        }
        if (chkcrc(p) != 0) {
            linkresync();
            if (once)
                return 1;
            dossleep(RCV_BADCRC_MS);
            continue;
        }
        heard = dosmscount();
        if (unusable(p)) {
            request(p);
            continue;
        }
        if (p->seqmark != SEQMARK_SEQ) {
            if (unsequenced(p))
                return 0;
            continue;
        }
        if (p->seqnum == nextinseq || p->cmd == LO_CHUNKEND) {
            conanswer = 0;
            accept(p->seqnum % winsize);
            return 0;
        }
        if (p->seqnum == previnseq)
            rtxpack(remseq);
    }
}

int rcvpk(Packet *p)
{
    if (lxon)
        return lxrcvpk(p, 0);
    return curmode == MODE_SOURCE ? locrcvpkpar(p) : remrcvpkpar(p, 0);
}

int rcvpkonce(Packet *p)
{
    if (lxon)
        return lxrcvpk(p, 1);
    return remrcvpkpar(p, 1);
}
