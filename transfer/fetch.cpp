// The Source's fetch of a file from the Target: each piece is asked for, each chunk
// is checked against the sum the Target sends after it and written to rcvfile.
#include "blast/blast.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

static Packet fpk;

int lorcvfilepkt(Packet *pk)
{
    pkfill(pk, LO_RCVFILEPKT, 1, nullptr, 0);
    sendpk(pk);
    return rcvpk(pk);
}

// The fetch is over as far as the chunks go; the copy itself is the caller's.
static void closercv()
{
    nbsub = 2;
    chunkover = 0;
}

// The fetch has no way to ask for a chunk again; the Target's file is closed now
// so that the exchange ends in step and the caller counts the file as failed.
static int giveup()
{
    pkfill(&fpk, LO_RCVFILEEND, 1, nullptr, 0);
    sendpk(&fpk);
    rcvpk(&fpk);
    closercv();
    return 2;
}

int lorcvblast()
{
    int junk = 0;
    nbsub = 2;
    chunkover = 0;
    for (;;) {
        int r = lorcvfilepkt(&fpk);
        if (r == 0 && fpk.cmd == RE_CHUNKCHK) {
            tchunkchk = fpk.datalen >= 4 ? get32(fpk.data) : 0x10000;
            if (writeachunk() != 0)
                return giveup();
            if (keepfile)
                curkept = xfer_pr.curdone;   // written in order, kept if the fetch breaks off
            progresstick();
            chkackothertasks();
            pacebytes();
            junk = 0;
        } else if (r == 0 && fpk.datalen == 0) {
            // Pieces after the last sum would be a chunk nobody checked.
            int whole = nbsub == 2 && !chunkover;
            closercv();
            return whole ? 0 : 2;
        } else if (r == 0 && fpk.cmd == PK_ACK) {
            storeapkt(&fpk);
            junk = 0;
        } else if (r != 0) {
            closercv();
            return 1;
        } else if (++junk >= FETCHJUNKMAX) {
            return giveup();
        }
    }
}
