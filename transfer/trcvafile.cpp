// Fetching one file from the Target. The data goes into a new file beside the local
// one (osfnew), which replaces the local copy only when it is complete: a failed or
// refused fetch leaves the user's copy as it was.
#include <cstring>

#include "blast/blast.h"
#include "lists/lists.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

uint32_t getoneremfilesize(const char *rem)
{
    Packet pk;
    if (loxchgpath(&pk, LO_GETFILESIZE, 1, rem) != PK_ACK || pk.datalen < 4)
        return 0;
    return get32(pk.data);
}

void lotakerecord(const Packet *pk, int withname)
{
    xferrec r;
    xferdecode(pk->data, pk->datalen, &r);
    xfer_pr.cursize = r.cursize;
    xfer_pr.curleft = r.curleft;
    if (withname) {
        memcpy(xfer_pr.curfile, r.curfile, CURFILE_LEN);
        xfer_pr.curfile[CURFILE_LEN - 1] = 0;
    }
}

int lorcvfilestart(const char *rem)
{
    Packet pk;
    int rc = loxchgpath(&pk, LO_RCVFILESTART, 1, rem);
    if (rc != PK_ACK)
        return rc;
    lotakerecord(&pk, 1);
    xfer_pr.curdone = 0;
    return 0;
}

int lorcvnewerstart(const char *loc, const char *rem)
{
    filestatus fs;
    if (dosquerypathinfo(loc, &fs) != 0) {
        lorcvfilestart(rem);
        return 0;
    }
    uint8_t b[12 + PK_MAXDATA];
    size_t n = strlen(rem);
    if (n > PK_MAXDATA - 13)
        return RE_FAIL;
    putfsdate(b, &fs);
    memcpy(b + 12, rem, n + 1);
    Packet pk;
    int rc = loxchg(&pk, LO_RCVNEWERSTART, 1, b, (int)(12 + n));
    lotakerecord(&pk, 1);
    xfer_pr.curdone = 0;
    return rc == PK_ACK ? 0 : rc;
}

int lorcvarchstart(const char *rem)
{
    Packet pk;
    int rc = loxchgpath(&pk, LO_RCVARCHSTART, 1, rem);
    lotakerecord(&pk, 1);
    xfer_pr.curdone = 0;
    return rc == PK_ACK ? 0 : rc;
}

int updremdate(const char *path, const int16_t date[3], const int16_t time[3], uint32_t attr)
{
    filestatus fs;
    if (dosquerypathinfo(path, &fs) != 0)
        return 1;
    cvtcmpdate(&fs, date, time);
    fs.attr = attr;
    dossetpathinfo(path, &fs);
    return 0;
}

int updlocdate(const char *loc, const char *rem)
{
    int16_t date[3], time[3];
    uint32_t attr;
    if (logetremdate(rem, date, time, &attr) != 0)
        return 1;
    updremdate(loc, date, time, attr);
    return 0;
}

static int failed(const char *text, const char *loc)
{
    if (dononfile) {
        sayfailed(text, loc);
        xfer_pr.errcnt++;
    }
    curoutcome = OUT_FAILED;
    return 1;
}

static void skipped(const char *loc, const char *why)
{
    if (dononfile)
        sayerror("Local ", loc, why);
    curoutcome = OUT_SKIPPED;
}

// A read-only local copy is never replaced: the fetch fails as its open would.
static int readonly(const char *loc)
{
    filestatus fs;
    return dosquerypathinfo(loc, &fs) == 0 && (fs.attr & FILE_READONLY);
}

// The attribute word of the Target's file.
static void setremattr(const char *rem, uint32_t attr)
{
    uint8_t b[4 + PK_MAXDATA];
    size_t n = strlen(rem);
    if (n > PK_MAXDATA - 5)
        return;
    put32(b, attr);
    memcpy(b + 4, rem, n + 1);
    Packet pk;
    loxchg(&pk, LO_SETATTR, 1, b, (int)(4 + n));
}

// The Target reports size 0 for an empty file and for a missing one alike; its date
// query tells them apart. A missing file is a failed fetch and leaves the local copy
// alone; an empty one obeys the copy rule like any other.
static int rcvempty(const char *loc, const char *rem)
{
    if (!dononfile)
        return 0;   // an empty or missing work list: nothing is fetched
    int16_t date[3], time[3];
    uint32_t attr;
    if (logetremdate(rem, date, time, &attr) != 0)
        return failed("Local receive failed for file ", loc);
    filestatus fs;
    int have = dosquerypathinfo(loc, &fs) == 0;
    if (tsendparms.copytype == 2 && have && cmpexpdate(fs.wdate, fs.wtime, date, time) >= 0) {
        skipped(loc, " newer; file not received");
        return 1;
    }
    if (tsendparms.copytype == 3 && !(attr & FILE_ARCHIVED)) {
        skipped(loc, " archive bit not set; file not received");
        return 1;
    }
    if ((have && (fs.attr & FILE_READONLY)) || mkzerolocfile(loc) != 0)
        return failed("Local open failed for file ", loc);
    // The Target clears the bit of a file it hands out; this one moved no data.
    if (tsendparms.copytype == 3)
        setremattr(rem, attr & ~(uint32_t)FILE_ARCHIVED);
    xfer_pr.filesdone++;
    xfer_pr.filesleft--;
    updremdate(loc, date, time, attr);
    curoutcome = OUT_RCVD;
    return 0;
}

// The Target clears the archive bit of a file once it agrees to hand it out. A fetch
// that then fails gives the bit back, or the next run under the archive rule would
// pass over a file this side never got.
static void remarchive(const char *rem)
{
    int16_t date[3], time[3];
    uint32_t attr;
    if (logetremdate(rem, date, time, &attr) == 0 && !(attr & FILE_ARCHIVED))
        setremattr(rem, attr | FILE_ARCHIVED);
}

int trcvafile(char *loc, char *rem)
{
    dononfile = chknodisp(loc) == 0 ? 1 : 0;
    chkfathpfs(loc, 1);
    chkfathpfs(rem, 2);
    xfer_pr.cursize = xfer_pr.curleft = xfer_pr.curdone = 0;
    // The settings and logs of this run are never replaced from the link, here as on
    // the Target.
    if (livefile(loc))
        return failed("Refused (one of this program's own files): ", loc);

    uint32_t size = getoneremfilesize(rem);
    if (size == OS_BIGSIZE)
        return failed("File too large to copy (2 GiB or more): ", loc);
    if (size == 0)
        return rcvempty(loc, rem);
    xfer_pr.cursize = (int32_t)size;

    sweepparts(loc);
    if (readonly(loc))
        return failed("Local open failed for file ", loc);

    int rc, cleared = 0, kept = 0;
    chunkfull = 0;
    switch (tsendparms.copytype) {
    case 2:
        rc = lorcvnewerstart(loc, rem);
        if (rc == RE_NOTNEWER) {
            skipped(loc, " newer; file not received");
            return 1;
        }
        rcvfile = osfnew(loc);
        break;
    case 3:
        rc = lorcvarchstart(rem);
        if (rc == RE_NOTARCH) {
            skipped(loc, " archive bit not set; file not received");
            return 1;
        }
        cleared = rc == 0;
        rcvfile = osfnew(loc);
        break;
    default:
        kept = lorcvresume(loc, rem, size) == 0;
        if (kept)
            break;
        rcvfile = osfnew(loc);
        if (rcvfile)
            lorcvfilestart(rem);
        break;
    }
    if (!rcvfile) {
        if (cleared)
            remarchive(rem);
        return failed("Local open failed for file ", loc);
    }

    xfer_pr.rcvflag = 1;
    if (dononfile)
        sayfile("Receiving ", loc, "");
    // A stop removes the copy (osfabandon), unless it is kept for the next fetch.
    rc = lorcvblast();
    FILE *copy = rcvfile;
    rcvfile = NULL;
    progressclear();
    if (dononfile) {
        xfer_pr.filesdone++;
        xfer_pr.filesleft--;
    }

    // A checksum failure drops a chunk, and a file the Target could not open or that
    // shrank arrives short: either way the byte count tells.
    long got = fflush(copy) == 0 && fseek(copy, 0, SEEK_END) == 0 ? ftell(copy) : -1;
    int ok = rc == 0 && got > 0 && got == (long)(uint32_t)xfer_pr.cursize;
    if (ok) {
        int put = osfput(copy);
        if (kept)
            keepunrecord(loc);
        if (put != NO_ERROR) {
            if (cleared)
                remarchive(rem);
            return failed("Local open failed for file ", loc);
        }
        if (dononfile && updlocdate(loc, rem) != 0)
            ok = 0;
    } else if (kept && chunkfull) {
        // It holds the room the next try needs.
        fclose(copy);
        keepdrop(loc);
        sayerror("Disk full: the unfinished copy of ", loc, " is not kept");
    } else {
        // What arrived of a file the Target agreed to resume stays for its next
        // fetch (closing a kept copy leaves it): its chunks were checked and written
        // in order. Any other copy goes as it is closed.
        fclose(copy);
    }
    if (!ok) {
        if (cleared)
            remarchive(rem);
        failed("Local receive failed for file ", loc);
        peerpause(AFTERFAIL_MS);
        return 1;
    }
    if (dononfile) {
        grpbytes += got;
        curoutcome = OUT_RCVD;
    }
    progresstick();
    return 0;
}
