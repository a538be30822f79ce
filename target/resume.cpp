// Resuming inside a file, the Target's half (XF_RESUME, between two programs of
// ours): the Source asks about a kept copy of the file it is about to send and may
// start the receive from that copy's end; a receive the Source asked about is kept
// when it ends unfinished; a fetch may start where the Source's own kept copy ends.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "link/xcaps.h"
#include "startup/startup.h"
#include "target/target.h"

// The last LO_RESUMEASK: the destination it named ("" when none is pending, or it
// was used by a receive), the file it described, the offset and CRC answered, and
// the kept copy found (open, so that the receive that follows goes on in the very
// file that was checked; NULL when none).
static char askpath[NAMEBUF];
static keeprec askid;
static uint32_t askat, askcrc;
static FILE *askcopy;

// The receive in progress is one to keep (its record is beside it).
static int rcvkept;
static keeprec rcvid;

static void answerask(uint32_t at, uint32_t crc)
{
    uint8_t b[8];
    put32(b, at);
    put32(b + 4, crc);
    rereply(PK_ACK, 0, b, sizeof b);
}

void rcvaskdone()
{
    askpath[0] = 0;
    if (askcopy)
        fclose(askcopy);   // a kept copy stays where it is
    askcopy = nullptr;
}

void reresumeask(const Packet *pk)
{
    rcvaskdone();
    if (pk->datalen <= RESUMEASK_HEAD ||
        takepath(askpath, sizeof askpath, (const char *)pk->data + RESUMEASK_HEAD) != 0) {
        askpath[0] = 0;
        answerask(0, 0);
        return;
    }
    memset(&askid, 0, sizeof askid);
    askid.size = get32(pk->data);
    getexpdate(pk->data + 4, askid.date, askid.time);
    sweepparts(askpath);
    askat = keepfind(askpath, askid.size, askid.date, askid.time, &askcrc, &askcopy);
    answerask(askat, askat ? askcrc : 0);
}

FILE *rcvtakekept(const char *path, uint32_t at)
{
    FILE *f = at > 0 && askpath[0] != 0 && strcmp(path, askpath) == 0 ? askcopy : nullptr;
    if (f)
        askcopy = nullptr;
    else if (askcopy)
        fclose(askcopy);
    askcopy = nullptr;
    return f;
}

int reresumestart(const Packet *pk)
{
    char path[NAMEBUF];
    if (pk->datalen <= RESUME_HEAD || askpath[0] == 0 ||
        takepath(path, sizeof path, (const char *)pk->data + RESUME_HEAD) != 0 ||
        strcmp(path, askpath) != 0 || get32(pk->data) != askat || askat == 0 ||
        get32(pk->data + 4) != askcrc) {
        reempty(RE_FAIL, 0);
        return 1;
    }
    return rercvfrom(path, askat);
}

void rcvkeepbegin(const char *path)
{
    rcvkept = 0;
    int asked = askpath[0] != 0 && strcmp(path, askpath) == 0;
    // A question is for the receive that follows it, and for no later one. Not asked
    // about (a work list, another peer), a receive goes if it breaks off.
    rcvaskdone();
    if (!asked)
        return;
    rcvid = askid;
    rcvid.kept = KEEP_ALL;
    rcvid.crc = 0;
    keepdest(path, &rcvid);
    rcvkept = keepstart(strm1, path, &rcvid) == 0;
}

void rcvunkeep()
{
    if (rcvkept)
        keepunrecord(rcvdest);
    rcvkept = 0;
}

int rcvkeep()
{
    if (!rcvkept || !strm1)
        return 0;
    rcvkept = 0;
    FILE *f = strm1;
    strm1 = nullptr;
    rcvopen = 0;
    // A copy cut off by a full disk holds the room its next try needs.
    if (chunkfull) {
        fclose(f);
        keepdrop(rcvdest);
        saypath("Disk full: the unfinished copy of ", rcvdest, " is not kept");
        return 1;
    }
    keepcut(f, rcvdest, &rcvid);
    return 1;
}

static void sayresume(const char *path, uint32_t at)
{
    char tail[40];
    snprintf(tail, sizeof tail, " from byte %u", (unsigned)at);
    sayheld("Resuming file ", path, tail);
}

int reresume(Packet *pk)
{
    if (!xhas(XF_RESUME))
        return 0;
    switch (pk->cmd & 0xFF) {
    case LO_RESUMEASK:
        reresumeask(pk);
        return 1;
    case LO_RESUMESTART:
        if (reresumestart(pk) == 0) {
            takepath(curfilepath, CURPATH, rcvdest);
            saypathinfo("Receiving file ", rcvdest);
            sayresume(rcvdest, askat);
            rercvblast();
        }
        return 1;
    case LO_RCVFILEAT: {
        uint32_t at = resendfileat(pk);
        if (pk->datalen > RESUME_HEAD)
            takepath(curfilepath, CURPATH, (const char *)pk->data + RESUME_HEAD);
        if (at > 0) {
            saypathinfo("Sending file ", curfilepath);
            sayresume(curfilepath, at);
        } else {
            sayheld("Sending file ", curfilepath);
        }
        fillabuf();
        return 1;
    }
    default:
        return 0;
    }
}
