// The Target's half of verification: it acknowledges the request at once, computes
// its pair while the Source computes its own, then compares the Source's pair with
// its own, prints the outcome and answers with its pair.
#include <cstring>

#include "common/common.h"
#include "startup/startup.h"
#include "target/target.h"

char chkcrcfile[CHKCRCLEN];

// Copies the name to verify into chkcrcfile. 1 when it is too long to hold: cutting it
// could name another file, so such a name is given the pair of a missing file.
static int takename(const Packet *pk)
{
    int n = pk->datalen;
    int toolong = n < 0 || n >= CHKCRCLEN;
    if (n < 0)
        n = 0;
    if (n >= CHKCRCLEN)
        n = CHKCRCLEN - 1;
    memcpy(chkcrcfile, pk->data, n);
    chkcrcfile[n] = 0;
    stripcr(chkcrcfile);
    return toolong;
}

void chkremcrc(const Packet *pk)
{
    int toolong = takename(pk);
    reempty(PK_ACK, 0);
    if (toolong)
        recrc = rechk = 0;
    else
        chksumafile(chkcrcfile, &recrc, &rechk);
}

void chkremeacrc(const Packet *pk)
{
    int toolong = takename(pk);
    reempty(PK_ACK, 0);
    recrc = rechk = 0;
    if (toolong)
        return;
    char stream[PATHBUF];
    earexx(chkcrcfile);
    basefile(stream, sizeof stream, EASTREAM);
    chksumafile(stream, &recrc, &rechk);
}

// Prints the outcome with the Target's own pair and answers with it.
static void answer(const char *what, int same)
{
    char line[CHKCRCLEN + 80];
    snprintf(line, sizeof line, "Verify %s%s for %s CRC %04X Checksum %04X", what,
             same ? "OK" : "failed", chkcrcfile, recrc, rechk);
    logit(same ? 0 : 1, line);
    uint8_t pair[4];
    put16(pair, recrc);
    put16(pair + 2, rechk);
    rereply(PK_ACK, 0, pair, sizeof pair);
}

static void takepair(const Packet *pk)
{
    uint8_t pair[4] = {0, 0, 0, 0};
    if (pk->datalen > 0)
        memcpy(pair, pk->data, pk->datalen < 4 ? pk->datalen : 4);
    locrc = get16(pair);
    lochk = get16(pair + 2);
}

void sendremcrc(const Packet *pk)
{
    takepair(pk);
    answer("", locrc == recrc && lochk == rechk);
}

void sendremeacrc(const Packet *pk)
{
    takepair(pk);
    answer("EAs ", locrc == recrc && lochk == rechk);
}

void refailcrc()
{
    answer("", 0);
}

void refaileacrc()
{
    answer("EAs ", 0);
}
