// The Source's blast send: the pieces of a chunk go out back to back, then the
// chunk's end, and the Target's single verdict decides whether the chunk goes again.
#include <cstring>

#include "blast/blast.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

static Packet spk;   // pieces and commands going out
static Packet apk;   // answers

const char *sendwhy;

int getackack(int startseq, int last)
{
    int first = (startseq + 1) % winsize;
    uint8_t end[12];
    put32(end, (uint32_t)first);
    put32(end + 4, (uint32_t)last);
    put32(end + 8, tchunkchk);
    pkfill(&spk, LO_CHUNKEND, 0, end, sizeof end);
    sendpk(&spk);
    blastwait = 1;
    // The receive layer gives up on a dead link by itself; the bound here is for a
    // Target that answers but never with this chunk's verdict.
    for (int n = 0; n < VERDICTWAITMAX; n++) {
        if (rcvpk(&apk) != 0)
            continue;
        int match = apk.datalen >= 2 && apk.data[0] == (uint8_t)first && apk.data[1] == (uint8_t)last;
        switch (apk.cmd) {
        case PK_RESEND: {
            uint32_t s = apk.datalen >= 4 ? get32(apk.data) : (uint32_t)RING_SLOTS;
            if (s < (uint32_t)winsize)
                rtxpack((int)s);
            break;
        }
        case RE_CHUNKOK:
            bumpdownflow();
            if (match) {
                blastwait = 0;
                return 0;
            }
            peerpause(VERDICT_OTHER_MS);
            break;
        case RE_BADCHUNK:
            if (match) {
                blastwait = 0;
                return 1;
            }
            peerpause(VERDICT_OTHER_MS);
            break;
        default:
            break;
        }
    }
    blastwait = 0;
    return 2;
}

int endkept(const Packet *ans)
{
    return xhas(XF_OUTCOME) && ans->parm != END_COMMITTED;
}

int bsendend(int abandon)
{
    stopend = 0;   // the file's own end is on its way
    pkfill(&spk, LO_SENDEND, abandon ? 1 : 0, nullptr, 0);
    sendpk(&spk);
    rcvpk(&apk);
    return endkept(&apk);
}

int resendcmdblast(char *text, int code)
{
    pkfill(&spk, code & 0xFF, 0, text, strnlen(text, PK_MAXDATA - 1));
    sendpk(&spk);
    int r = rcvpk(&apk);
    if (apk.cmd != PK_ACK)
        return r;
    int len = apk.datalen < 0 ? 0 : (apk.datalen > PK_MAXDATA ? (int)PK_MAXDATA : (int)apk.datalen);
    memcpy(text, apk.data, len);
    text[len] = 0;
    return 2;
}

void chkothertasks()
{
    if (checkgtom() != 0)
        return;
    char text[PK_MAXDATA + 1] = "";
    resendcmdblast(text, LO_BLASTPAUSE);
    givegettom();
    text[0] = 0;
    resendcmdblast(text, LO_BLASTRESUME);
}

int losendblast()
{
    int startseq = locseq, count = 0, rejected = 0, failed = 0;
    int more = fillabuf() == 0;
    while (more) {
        for (;;) {
            if (hiserial())
                peerpause(PIECE_HI_MS);
            int r = getabuf(&spk);
            pkfill(&spk, LO_BLASTPKT, spk.datalen, spk.data, spk.datalen);
            spk.seqmark = (int16_t)locseq;
            sendpk(&spk);
            stats.sentcnt++;
            // A stop signal cuts the chunk short: the wait for its verdict is where
            // the file is given up (linkstop).
            if (r == CHUNK_LAST || spk.datalen == 0 || osstopsig() != 0)
                break;
        }
        int v = getackack(startseq, locseq);
        if (v == 1 && ++rejected < BADCHUNKMAX) {
            startseq = locseq;
            refillabuf();
            continue;
        }
        if (v != 0) {
            failed = 1;
            sendwhy = v == 1 ? "the Target rejected its data again and again (damaged on the "
                               "line, or it could not write it there)"
                             : "the Target did not say whether its data arrived";
            closesend();
            break;
        }
        rejected = 0;
        if (keepfile)
            curkept = xfer_pr.curdone;   // the chunks the Target has written
        chkothertasks();
        progresstick();
        if (++count >= BLASTLONGEVERY) {
            totbytesdone = xfer_pr.bytesdone;
            count = 0;
            peerpause(BLASTLONG_MS);
        }
        startseq = locseq;
        if (fillabuf() != 0)
            break;
        peerpause(hiserial() ? CHUNKGAP_HI_MS : CHUNKGAP_MS);
    }
    // A file that could not be read to its end is not complete either.
    if (chunkerr) {
        failed = 1;
        sendwhy = "it could not be read to its end here";
    }
    peerpause(FILEEND_MS);
    // A copy the Target could not put in place is a file that failed.
    if (bsendend(failed) && !failed) {
        failed = 1;
        sendwhy = "the Target could not put its copy in place (its old copy stays)";
    }
    progresstick();
    return failed;
}
