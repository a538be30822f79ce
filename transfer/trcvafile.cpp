// Fetching one file from the Target. The data goes into a new file beside the local
// one (osfnew), which replaces the local copy only when it is complete: a failed or
// refused fetch leaves the user's copy as it was.
#include <cerrno>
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

static int failed(const char *text, const char *loc, const char *why = nullptr)
{
    if (dononfile) {
        sayfailed(text, loc, why);
        xfer_pr.errcnt++;
    }
    curoutcome = OUT_FAILED;
    return 1;
}

enum { WHYLEN = 400 };
static char why[WHYLEN];   // the reason of the failure being reported

static const char *missing(const char *rem)
{
    snprintf(why, sizeof why, "%.300s does not exist on the Target", rem);
    return why;
}

// The folder a fetched file goes in is made when it is missing, with the folders
// above it, as the directories of a fetched tree are. NULL, or why it can't be.
static const char *makefolder(const char *loc)
{
    char dir[PATHBUF];
    const char *cut = strrchr(loc, '\\');
    if (!dononfile || !cut || cut - loc < 3 || (size_t)(cut - loc) >= sizeof dir)
        return nullptr;
    memcpy(dir, loc, (size_t)(cut - loc));
    dir[cut - loc] = 0;
    filestatus fs;
    if (dosquerypathinfo(dir, &fs) == NO_ERROR)
        return (fs.attr & FILE_DIRECTORY) ? nullptr : "a file here has the name of its folder";
    int err = 0;
    if (osmakedirs(dir, &err) == NO_ERROR)
        return nullptr;
    snprintf(why, sizeof why, "its folder %.300s is missing and could not be made here: %s", dir,
             strerror(err));
    return why;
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
        return failed("Local receive failed for file ", loc, missing(rem));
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
    if (have && (fs.attr & FILE_READONLY))
        return failed("Local open failed for file ", loc, "it is read-only here");
    const char *folder = makefolder(loc);
    if (folder)
        return failed("Local open failed for file ", loc, folder);
    errno = 0;
    if (mkzerolocfile(loc) != 0)
        return failed("Local open failed for file ", loc, localwhy(loc, errno));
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

// The length of the copy f, 0 when it can't be told.
static uint32_t copysize(FILE *f)
{
    long n = fflush(f) == 0 && fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    return n > 0 ? (uint32_t)n : 0;
}

int trcvafile(char *loc, char *rem)
{
    dononfile = chknodisp(loc) == 0 ? 1 : 0;
    keepreset(0);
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

    if (readonly(loc))
        return failed("Local open failed for file ", loc, "it is read-only here");
    sweepparts(loc);

    // The local file is opened where the original opened it: after the start under
    // the rules "newer" and "archive", before it otherwise; its folder is made then.
    int rc = 0, cleared = 0, kept = 0;
    const char *folder = nullptr;
    chunkfull = 0;
    errno = 0;
    switch (tsendparms.copytype) {
    case 2:
        rc = lorcvnewerstart(loc, rem);
        if (rc == RE_NOTNEWER) {
            skipped(loc, " newer; file not received");
            return 1;
        }
        folder = makefolder(loc);
        rcvfile = folder ? nullptr : osfnew(loc);
        break;
    case 3:
        rc = lorcvarchstart(rem);
        if (rc == RE_NOTARCH) {
            skipped(loc, " archive bit not set; file not received");
            return 1;
        }
        cleared = rc == 0;
        folder = makefolder(loc);
        rcvfile = folder ? nullptr : osfnew(loc);
        break;
    default:
        folder = makefolder(loc);
        if (folder)
            break;
        kept = lorcvresume(loc, rem, size) == 0;
        if (kept)
            break;
        rcvfile = osfnew(loc);
        if (rcvfile)
            lorcvfilestart(rem);
        break;
    }
    if (!rcvfile) {
        int err = errno;
        if (cleared)
            remarchive(rem);
        return failed("Local open failed for file ", loc, folder ? folder : localwhy(loc, err));
    }
    // With the rules "newer" and "archive" the Target says when it can't open its file.
    int opened = rc != RE_FAIL;

    xfer_pr.rcvflag = 1;
    if (dononfile)
        sayfile("Receiving ", loc, "");
    // A stop removes the copy (osfabandon), unless it is kept for the next fetch.
    int moved = lorcvblast();
    FILE *copy = rcvfile;
    rcvfile = NULL;
    progressclear();
    if (dononfile) {
        xfer_pr.filesdone++;
        xfer_pr.filesleft--;
    }

    // A checksum failure drops a chunk, and a file the Target could not open or that
    // shrank arrives short: either way the byte count tells.
    uint32_t got = copysize(copy);
    int ok = moved == 0 && got > 0 && got == (uint32_t)xfer_pr.cursize;
    // The put closes the copy, and removes it when it fails.
    int renamed = NO_ERROR;
    if (ok) {
        renamed = osfput(copy);
        copy = nullptr;
        if (kept)
            keepunrecord(loc);
    }
    if (renamed != NO_ERROR) {
        if (cleared)
            remarchive(rem);
        snprintf(why, sizeof why, "the new copy could not be put in its place here: %s",
                 oserrtext(renamed));
        return failed("Local open failed for file ", loc, why);
    }
    if (moved == 2)
        snprintf(why, sizeof why, "its data arrived damaged, which a fetch can't ask for again");
    else if (!opened || (got == 0 && !kept))
        snprintf(why, sizeof why, "the Target could not open or read %.300s", rem);
    else if (!ok)
        snprintf(why, sizeof why, "it arrived short, %u of %u bytes (did it change on the Target?)",
                 got, (uint32_t)xfer_pr.cursize);
    if (ok && dononfile && updlocdate(loc, rem) != 0) {
        ok = 0;
        snprintf(why, sizeof why, "the Target did not give its date");
    }
    if (copy && kept && chunkfull) {
        // A copy cut off by a full disk holds the room the next try needs.
        fclose(copy);
        keepdrop(loc);
        sayerror("Disk full: the unfinished copy of ", loc, " is not kept");
    } else if (copy) {
        // What arrived of a file the Target agreed to resume stays for its next
        // fetch (closing a kept copy leaves it): its chunks were checked and written
        // in order. Any other copy goes as it is closed.
        fclose(copy);
    }
    if (!ok) {
        if (cleared)
            remarchive(rem);
        failed("Local receive failed for file ", loc, why);
        peerpause(AFTERFAIL_MS);
        return 1;
    }
    if (dononfile) {
        grpbytes += got;
        curoutcome = OUT_RCVD;
    }
    keepreset(1);
    progresstick();
    return 0;
}
