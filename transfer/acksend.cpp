// The acknowledged sender: every piece is answered, and each chunk is confirmed by
// the Target against its sum before the next one is read.
#include "blast/blast.h"
#include "os2/os2.h"
#include "transfer/transfer.h"

static Packet apk;   // pieces and commands going out
static Packet ans;   // answers

static void sendempty(int cmd, int parm)
{
    pkfill(&apk, cmd, parm, nullptr, 0);
    sendpk(&apk);
}

int loacksendblast()
{
    int rejected = 0, failed = 0;
    if (fillabuf() == 0) {
        for (;;) {
            int r = getabuf(&apk);
            pkfill(&apk, LO_SENDFILEPKT, apk.datalen, apk.data, apk.datalen);
            sendpk(&apk);
            rcvpk(&ans);
            stats.sentcnt++;
            if (r != CHUNK_LAST && apk.datalen != 0)
                continue;
            uint8_t sum[4];
            put32(sum, tchunkchk);
            pkfill(&apk, LO_SENDENDBUF, 0, sum, sizeof sum);
            sendpk(&apk);
            int ok = rcvpk(&ans) == 0 && ans.cmd == PK_ACK;
            pacebytes();
            if (ok) {
                rejected = 0;
                progresstick();
                if (fillabuf() != 0)
                    break;
            } else if (++rejected >= BADCHUNKMAX) {
                // The Target keeps rejecting the chunk; its copy is dropped below.
                failed = 1;
                sendwhy = "the Target rejected its data again and again (damaged on the line, or it "
                        "could not write it there)";
                closesend();
                break;
            } else {
                refillabuf();
            }
            chkackothertasks();
            peerpause(CHUNKGAP_MS);
        }
    }
    if (chunkerr) {
        failed = 1;
        sendwhy = "it could not be read to its end here";
    }
    peerpause(FILEEND_MS);
    // parm 1 tells the Target the copy is not whole.
    stopend = 0;
    sendempty(LO_SENDENDFILE, failed);
    rcvpk(&ans);
    if (endkept(&ans) && !failed) {
        failed = 1;
        sendwhy = "the Target could not put its copy in place (its old copy stays)";
    }
    progresstick();
    return failed;
}
