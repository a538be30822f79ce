// Resuming inside a file, the Source's half (XF_RESUME, between two programs of
// ours). A file about to be sent: the Target is asked whether it kept a copy of
// it; when the copy's bytes are this file's first bytes (the CRC-32 of the same range
// here agrees), the blast goes on from there, else the file goes whole. A file about
// to be fetched: a copy of it this side kept is offered to the Target, which hands the
// rest out behind it when its own bytes agree. Small files go whole as always: their
// second start costs less than the question.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "link/xcaps.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

enum { RESUME_MIN = 32768 };   // bytes: files smaller than this are never resumed

int keepfile;
int64_t curkept, curresumed, grptaken, grpresumed;

static int resumable(uint32_t size)
{
    return dononfile == 1 && xhas(XF_RESUME) && size >= RESUME_MIN;
}

void keepreset(int arrived)
{
    if (arrived)
        grpresumed += curresumed;
    keepfile = 0;
    curkept = curresumed = 0;
}

// The bytes before at count as moved: the totals still add up at the file's end.
static void countkept(const char *loc, uint32_t at)
{
    xfer_pr.bytesdone += (int32_t)at;
    xfer_pr.curdone += (int32_t)at;
    xfer_pr.bytesleft -= (int32_t)at;
    xfer_pr.curleft -= (int32_t)at;
    curkept = curresumed = at;
    grptaken += at;
    char shown[NAMEBUF];
    osvisible(shown, sizeof shown, loc);
    progressclear();
    if (!quiet) {
        fprintf(stderr, "quillomat: resuming %s from byte %u\n", shown, (unsigned)at);
        fflush(stderr);
    }
}

// The offset and CRC of the copy the Target kept of loc, 0 when it kept none.
static uint32_t askkept(const char *loc, const char *rem, uint32_t size, uint32_t *crc)
{
    filestatus fs;
    size_t n = strlen(rem);
    if (dosquerypathinfo(loc, &fs) != NO_ERROR || n > PK_MAXDATA - RESUMEASK_HEAD - 1)
        return 0;
    uint8_t b[PK_MAXDATA];
    int16_t date[3], time[3];
    cvtexpdate(&fs, date, time);
    put32(b, size);
    putexpdate(b + 4, date, time);
    memcpy(b + RESUMEASK_HEAD, rem, n + 1);
    Packet pk;
    if (loxchg(&pk, LO_RESUMEASK, 1, b, (int)(RESUMEASK_HEAD + n)) != PK_ACK || pk.datalen < 8)
        return 0;
    *crc = get32(pk.data + 4);
    return get32(pk.data);
}

// An offset, a CRC and a path as the data of LO_RESUMESTART and LO_RCVFILEAT.
static int resumedata(uint8_t *b, uint32_t at, uint32_t crc, const char *rem)
{
    size_t n = strlen(rem);
    if (n > PK_MAXDATA - RESUME_HEAD - 1)
        return -1;
    put32(b, at);
    put32(b + 4, crc);
    memcpy(b + RESUME_HEAD, rem, n + 1);
    return (int)(RESUME_HEAD + n);
}

int lostartblast(const char *loc, const char *rem)
{
    uint32_t size = (uint32_t)xfer_pr.cursize, crc = 0, mine;
    // Asked, the Target keeps what arrives of this file if it breaks off.
    keepfile = resumable(size);
    uint32_t at = keepfile ? askkept(loc, rem, size, &crc) : 0;
    if (at > 0 && at < size && crcfile(sendfile, at, &mine) == 0 && mine == crc) {
        uint8_t b[PK_MAXDATA];
        int len = resumedata(b, at, crc, rem);
        if (len > 0 && loresumestart(b, len) == 0) {
            countkept(loc, at);
            return 0;
        }
    }
    if (at > 0 && fseek(sendfile, 0, SEEK_SET) != 0)
        return RE_FAIL;
    return losendfilestart(rem);
}

int lorcvresume(const char *loc, const char *rem, uint32_t size)
{
    int16_t date[3], time[3];
    uint32_t attr, crc = 0;
    if (!resumable(size) || logetremdate(rem, date, time, &attr) != 0)
        return 1;
    uint8_t b[PK_MAXDATA];
    FILE *kept;
    uint32_t at = keepfind(loc, size, date, time, &crc, &kept);
    int len = at > 0 ? resumedata(b, at, crc, rem) : -1;
    if (kept && (len <= 0 || osfcut(kept, at) != NO_ERROR)) {
        fclose(kept);
        keepdrop(loc);
        kept = nullptr;
    }
    keeprec id;
    memset(&id, 0, sizeof id);
    id.size = size;
    memcpy(id.date, date, sizeof id.date);
    memcpy(id.time, time, sizeof id.time);
    id.kept = KEEP_ALL;
    keepdest(loc, &id);
    rcvfile = kept ? kept : osfnew(loc);
    if (!rcvfile || keepstart(rcvfile, loc, &id) != 0) {
        if (rcvfile)
            fclose(rcvfile);
        rcvfile = nullptr;
        return 1;
    }
    keepfile = 1;
    if (!kept) {
        lorcvfilestart(rem);
        return 0;
    }
    Packet pk;
    loxchg(&pk, LO_RCVFILEAT, 1, b, len);
    lotakerecord(&pk, 1);
    uint32_t from = pk.cmd == PK_ACK && pk.datalen >= XFER_BYTES + 4 ? get32(pk.data + XFER_BYTES) : 0;
    xfer_pr.curdone = 0;
    xfer_pr.curleft = xfer_pr.cursize;
    if (from == at) {
        countkept(loc, from);
        return 0;
    }
    // The Target's file does not begin with these bytes: it sends from its first.
    osfcut(rcvfile, 0);
    return 0;
}
