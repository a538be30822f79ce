// Verification of a copied file and of its attributes: both systems compute the link
// CRC and the byte sum of their copy at the same time, the Source sends its pair, the
// Target answers with its own, and each system reports the outcome.
#include <cstring>

#include "startup/startup.h"
#include "transfer/transfer.h"

// Sends the Source's pair with cmd and takes the Target's from the answer. 0 when the
// Target answered with a pair.
static int swappair(int cmd)
{
    Packet pk;
    uint8_t pair[4];
    put16(pair, locrc);
    put16(pair + 2, lochk);
    if (loxchg(&pk, cmd, 0, pair, sizeof pair) != PK_ACK || pk.datalen < 4)
        return 1;
    recrc = get16(pk.data);
    rechk = get16(pk.data + 2);
    return 0;
}

// Verification runs after the copy step, or alone in a verify-only group, where no
// copy step has said whether the line is a user file; so the name decides here.
static void verifyfailed(const char *path, const char *msg)
{
    logit(1, msg);
    logit(2, msg);
    if (chknodisp(path) == 0)
        xfer_pr.errcnt++;
}

// The pair is compared and printed; the values shown are always the Source's.
static void sayverify(const char *what, const char *path, int same)
{
    char msg[DLINE + 80];
    snprintf(msg, sizeof msg, "Verify %s%s for %s CRC %04X Checksum %04X\n", what,
             same ? "OK" : "failed", path, locrc, lochk);
    if (same)
        logit(0, msg);
    else
        verifyfailed(path, msg);
}

int tverifyafile(const char *loc, const char *rem)
{
    Packet pk;
    loxchgpath(&pk, LO_CHKCRC, 0, rem);
    if (chksumafile(loc, &locrc, &lochk) != 0) {
        char msg[DLINE + 40];
        snprintf(msg, sizeof msg, "Verify failed; %s not found\n", loc);
        verifyfailed(loc, msg);
        locrc = lochk = 0xFFFF;
        char empty[PK_MAXDATA + 1] = "";
        resendcmd(empty, LO_FAILCRC);
    }
    int got = swappair(LO_SENDCRC) == 0;
    sayverify("", loc, got && locrc == recrc && lochk == rechk);
    return 0;
}

int tverifyeas(const char *loc, const char *rem)
{
    Packet pk;
    char stream[PATHBUF];
    loxchgpath(&pk, LO_CHKEACRC, 0, rem);
    earexx(loc);
    basefile(stream, sizeof stream, EASTREAM);
    chksumafile(stream, &locrc, &lochk);
    int got = swappair(LO_SENDEACRC) == 0;
    sayverify("EAs ", loc, got && locrc == recrc && lochk == rechk);
    return 0;
}
