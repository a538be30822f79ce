// Receiving the next Packet the receiver may accept. Damaged, stray and repeated
// Packets never reach the caller: the Source answers a damaged or stray one by
// resending its own last Packet (its answer was evidently lost or garbled), the
// Target by resending its last answer when the Source repeats a Packet it already
// has.
#include "link/link.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "startup/startup.h"

enum {
    PAUSE_EVERY = 10,     // the Source pauses every 10 attempts
    EMPTY_RTX_EVERY = 4,  // and retransmits after every fourth empty read (fast
                          // mode: every one, the answer is overdue by a read timeout)
};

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

static int locrcvpkpar(Packet *p)
{
    int limit = rcvlimit();
    int rtxevery = xhas(XF_FAST) ? 1 : EMPTY_RTX_EVERY;
    for (int k = 1;; k++) {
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

// The Target's connection reply again, for a Source that missed it.
static void reanswer(const Packet *p)
{
    if (conanswer == 1 && p->cmd == LO_CONNECT && p->parm == 0)
        linkput(&conreply);
}

// once: 1 after the first read that brings nothing whole (nothing within the read
// timeout, or a damaged Packet), for a Target that asked for something and asks
// again rather than wait for the Source to notice.
static int remrcvpkpar(Packet *p, int once)
{
    for (;;) {
        if (linkget(p) != 0) {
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
        if (unusable(p)) {
            reanswer(p);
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
    return curmode == MODE_SOURCE ? locrcvpkpar(p) : remrcvpkpar(p, 0);
}

int rcvpkonce(Packet *p)
{
    return remrcvpkpar(p, 1);
}
