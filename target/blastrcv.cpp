// The Target's blast receive: pieces stream in unanswered, each chunk is completed by
// asking for its missing pieces one at a time, checked, written and answered once.
#include <cstring>

#include "blast/blast.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"
#include "common/records.h"
#include "link/xcaps.h"

Packet xrbufs[RING_SLOTS];
uint8_t racks[RING_SLOTS];

static Packet rpk;
// The pieces of the chunk last answered. A request for a piece can be answered twice
// (the request went out again while the first answer was on its way); the late copy
// must not stand in for a piece of a later chunk.
static int donefirst = -1, donelast = -1;

static int inchunk(int s, int first, int last)
{
    if (first < 0)
        return 0;
    return ((s - first + winsize) % winsize) <= ((last - first + winsize) % winsize);
}

static void keeppiece(const Packet *pk)
{
    if (pk->seqnum >= winsize || pk->datalen < 0 || pk->datalen > PK_MAXDATA)
        return;
    int span = (donelast - donefirst + winsize) % winsize + 1;
    if (2 * (span + 1) <= winsize && inchunk(pk->seqnum, donefirst, donelast))
        return;
    xrbufs[pk->seqnum] = *pk;
    racks[pk->seqnum] = 1;
}

static void answer(int cmd, int first, int last)
{
    uint8_t b[2] = {(uint8_t)first, (uint8_t)last};
    rereply(cmd, 0, b, 2);
}

int sendnacks(int first, int last)
{
    if (first < 0 || first >= winsize || last < 0 || last >= winsize) {
        // Its pieces are lost with it, so the copy is short until a chunk is written.
        rcvgood = 0;
        memset(racks, 0, sizeof racks);
        answer(RE_BADCHUNK, first, last);
        return NACKS_ANSWERED;
    }
    nbsub = 2;
    chunkover = 0;
    for (int i = first;; i = (i + 1) % winsize) {
        while (!racks[i]) {
            uint8_t want[4];
            put32(want, (uint32_t)i);
            while (rereply(PK_RESEND, 0, want, 4) == 1)
                ;
            // In fast mode a piece lost again is asked for again as soon as the
            // line has been silent for a read timeout, not when the Source, after
            // seconds, repeats its chunk's end.
            if ((xhas(XF_FAST) ? rcvpkonce(&rpk) : rcvpk(&rpk)) != 0) {
                if (cutoff != CUT_NONE)
                    return NACKS_LETGO;
                peerpause(NACK_RETRY_MS);
                continue;
            }
            // A Source that gives the file up ends it while the chunk is still open.
            if ((rpk.cmd & 0xFF) == LO_SENDEND && rpk.seqmark == SEQMARK_SEQ) {
                memset(racks, 0, sizeof racks);
                nbsub = 2;
                return NACKS_ENDED;
            }
            int c = rpk.cmd & 0xFF;
            if (rpk.seqnum != i || (c != LO_BLASTPKT && c != RE_BLASTPKT) ||
                rpk.datalen < 0 || rpk.datalen > PK_MAXDATA) {
                peerpause(NACK_RETRY_MS);
                continue;
            }
            xrbufs[i] = rpk;
            racks[i] = 1;
        }
        const Packet *p = &xrbufs[i];
        int c = p->cmd & 0xFF;
        if (c == LO_BLASTPKT || c == RE_BLASTPKT)
            gatherpiece(p->data, p->datalen);
        if (i == last)
            break;
    }
    int r = writeachunk();
    rcvgood = r == 0;
    if (hiserial())
        peerpause(CHUNKGAP_HI_MS);
    memset(racks, 0, sizeof racks);
    donefirst = first;
    donelast = last;
    answer(r == 0 ? RE_CHUNKOK : RE_BADCHUNK, first, last);
    return NACKS_ANSWERED;
}

// A chunk end of this receive: its first piece follows the last Packet taken in
// sequence (expect). The receive layer takes a chunk end whatever its number, so one
// sent by another Source on the same line (a Source that lost the Target to a new
// connection and goes on sending) would otherwise be answered here: its sum is right
// for its own pieces, and its data would be written at this file's place.
static int ourchunk(int first, int expect)
{
    return first == expect;
}

int rercvblast()
{
    int lastend = 0xFF, count = 0;
    int expect = nextinseq;
    memset(racks, 0, sizeof racks);
    donefirst = donelast = -1;
    for (;;) {
        int prev = previnseq, next = nextinseq;
        if (rcvpk(&rpk) != 0)
            return 1;   // let go: the loop discards the copy
        if (rpk.datalen > PK_RCVDATA)
            continue;
        switch (rpk.cmd & 0xFF) {
        case LO_BLASTPKT:
            keeppiece(&rpk);
            if (hiserial())
                peerpause(PIECE_HI_MS);
            break;
        case LO_CHUNKEND: {
            if (rpk.seqnum == lastend) {
                // The verdict was lost: the same answer again, not a second write.
                rtxpack(remseq);
                break;
            }
            int first = rpk.datalen >= 12 ? (int)get32(rpk.data) : -1;
            int last = rpk.datalen >= 12 ? (int)get32(rpk.data + 4) : -1;
            if (!ourchunk(first, expect)) {
                // not ours: the numbering stays where this receive had it
                previnseq = prev;
                nextinseq = next;
                break;
            }
            int seq = rpk.seqnum;
            tchunkchk = get32(rpk.data + 8);
            lastend = seq;
            previnseq = seq;
            nextinseq = (seq + 1) % winsize;
            int r = sendnacks(first, last);
            if (r == NACKS_ENDED) {
                peerpause(BLASTANSWER_MS);
                endrcv(LO_SENDEND, 1);
                return 0;
            }
            if (r == NACKS_LETGO)
                return 1;
            // A foreign chunk end taken while pieces were asked for moved nothing.
            previnseq = seq;
            nextinseq = expect = (seq + 1) % winsize;
            if (++count >= BLASTLONGEVERY) {
                totbytesdone = xfer_pr.bytesdone;
                count = 0;
                peerpause(BLASTLONG_MS);
            }
            plotdot();
            break;
        }
        case LO_SENDEND:
            peerpause(10);
            endrcv(LO_SENDEND, rpk.parm != 0);
            return 0;
        case LO_BLASTPAUSE:
            peerpause(BLASTANSWER_MS);
            reempty(LO_BLASTPAUSE, 0);
            blparse();
            expect = nextinseq;
            break;
        default:
            break;
        }
    }
}

void rercvblastend(const Packet *pk)
{
    endrcv(PK_ACK, pk->parm != 0);
}
