// The acknowledged sender: every piece is answered, and each chunk is confirmed by
// the Target against its sum before the next one is read.
#include "blast/blast.h"
#include "os2/os2.h"
#include "transfer/transfer.h"

static Packet apk;   // pieces and commands going out
static Packet ans;   // answers

static void sendempty(int cmd, int parm)
{
    apk.datalen = 0;
    apk.cmd = (int16_t)cmd;
    apk.parm = (int16_t)parm;
    apk.seqmark = SEQMARK_SEQ;
    apk.data[0] = 0;
    sendpk(&apk);
}

int loacksendblast()
{
    int rejected = 0, failed = 0;
    if (fillabuf() == 0) {
        for (;;) {
            int r = getabuf(&apk);
            apk.cmd = LO_SENDFILEPKT;
            apk.parm = apk.datalen;
            apk.seqmark = SEQMARK_SEQ;
            sendpk(&apk);
            rcvpk(&ans);
            stats.sentcnt++;
            if (r != 5 && apk.datalen != 0)
                continue;
            apk.datalen = 4;
            apk.cmd = LO_SENDENDBUF;
            apk.parm = 0;
            apk.seqmark = SEQMARK_SEQ;
            put32(apk.data, tchunkchk);
            apk.data[4] = 0;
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
                if (sendfile)
                    fclose(sendfile);
                sendfile = nullptr;
                break;
            } else {
                refillabuf();
            }
            chkackothertasks();
            dossleep(5);
        }
    }
    if (chunkerr)
        failed = 1;
    dossleep(50);
    // parm 1 tells the Target the copy is not whole.
    sendempty(LO_SENDENDFILE, failed);
    rcvpk(&ans);
    progresstick();
    return failed;
}
