// The Target's side of a file fetched from it: opening it under the copy rules,
// reporting it in a file record, and handing out its chunks piece by piece.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"

static Packet trig;   // the Source's request that is answered by a chunk's sum

static void replyrec(int cmd, const xferrec *rec)
{
    uint8_t out[XFER_BYTES];
    xferencode(rec, out);
    rereply(cmd, 0, out, XFER_BYTES);
}

// A file the size fields can't describe is reported but not handed out; the Source
// then counts the short copy as failed.
static FILE *openfetch(const char *path, const xferrec *rec, int found)
{
    closesend();
    if (!found || (uint32_t)rec->cursize == OS_BIGSIZE)
        return nullptr;
    // A work list is handed out only when it is the one this program wrote.
    sendfile = chknodisp(path) ? osfown(path, "rb") : osfopen(path, "rb");
    return sendfile;
}

void resendfilestart(const char *path)
{
    xferrec rec;
    memset(&rec, 0, sizeof rec);
    int found = getremfilesize(path, &rec) == 0;
    openfetch(path, &rec, found);
    replyrec(PK_ACK, &rec);
}

// The Source holds the file's first bytes when their CRC-32 is the one it sends; the
// data then starts behind them, else from the first byte.
uint32_t resendfileat(const Packet *pk)
{
    xferrec rec;
    memset(&rec, 0, sizeof rec);
    if (pk->datalen <= RESUME_HEAD) {
        closesend();
        replyrec(RE_FAIL, &rec);
        return 0;
    }
    const char *path = (const char *)pk->data + RESUME_HEAD;
    uint32_t at = get32(pk->data), want = get32(pk->data + 4), crc;
    int found = getremfilesize(path, &rec) == 0;
    FILE *f = openfetch(path, &rec, found);
    if (!f || at == 0 || at >= (uint32_t)rec.cursize || crcfile(f, at, &crc) != 0 || crc != want) {
        at = 0;
        if (f)
            fseek(f, 0, SEEK_SET);
    }
    rec.curdone = (int32_t)at;
    rec.curleft = rec.cursize - (int32_t)at;
    uint8_t out[XFER_BYTES + 4];
    xferencode(&rec, out);
    put32(out + XFER_BYTES, at);
    rereply(PK_ACK, 0, out, sizeof out);
    return at;
}

int resendnewerstart(const Packet *pk)
{
    xferrec rec;
    memset(&rec, 0, sizeof rec);
    if (pk->datalen < 12) {
        replyrec(RE_NOTNEWER, &rec);
        return 1;
    }
    const char *path = (const char *)pk->data + 12;
    int found = getremfilesize(path, &rec) == 0;
    if (rechknewer(pk->data) != 0) {
        replyrec(RE_NOTNEWER, &rec);
        return 1;
    }
    replyrec(openfetch(path, &rec, found) ? PK_ACK : RE_FAIL, &rec);
    return 0;
}

int resendarchivestart(const char *path)
{
    xferrec rec;
    memset(&rec, 0, sizeof rec);
    int found = getremfilesize(path, &rec) == 0;
    if (chkarch(path) != 0) {
        replyrec(RE_NOTARCH, &rec);
        return 1;
    }
    updfilearch(path);
    replyrec(openfetch(path, &rec, found) ? PK_ACK : RE_FAIL, &rec);
    return 0;
}

int resendfiledata()
{
    Packet *pk = &trig;
    int r = getabuf(pk);
    rereply(PK_ACK, 0, pk->data, pk->datalen);
    if (r != CHUNK_LAST)
        return 0;
    // The chunk's sum answers the next request, which is not served otherwise. A
    // fetch let go on the way leaves the sum unsent.
    if (rcvpk(pk) != 0)
        return 0;
    uint8_t sum[4];
    put32(sum, tchunkchk);
    pkfill(pk, RE_CHUNKCHK, pk->parm, sum, sizeof sum);
    sendpk(pk);
    return CHUNK_LAST;
}

void resendfileend()
{
    closesend();
    reempty(PK_ACK, 1);
}
