// Sending one file to the Target: the copy rules, empty files, the data transfer in
// blast or acknowledged mode, and the file's date, time and attributes.
#include <cerrno>
#include <cstring>

#include "blast/blast.h"
#include "lists/lists.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

enum {
    FINDFILES = FILE_ARCHIVED | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY,  // no directories
};

// 0 with the entry when path names a file (directories are not found).
static int findfile(const char *path, findbuf *fb)
{
    int h;
    if (dosfindfirst(path, &h, FINDFILES, fb) != 0)
        return 1;
    dosfindclose(h);
    return 0;
}

void getcurfilesize(const char *path)
{
    findbuf fb;
    if (findfile(path, &fb) != 0)
        return;
    xfer_pr.cursize = (int32_t)fb.size;
    xfer_pr.curleft = (int32_t)fb.size;
    xfer_pr.curdone = 0;
    strncpy(xfer_pr.curfile, fb.name, CURFILE_LEN - 1);
    xfer_pr.curfile[CURFILE_LEN - 1] = 0;
}

int chklocdate(const char *loc, const int16_t date[3], const int16_t time[3])
{
    filestatus fs;
    if (dosquerypathinfo(loc, &fs) != 0)
        return 0;
    return cmpexpdate(fs.wdate, fs.wtime, date, time) <= 0 ? 1 : 0;
}

int logetremdate(const char *rem, int16_t date[3], int16_t time[3], uint32_t *attr)
{
    Packet pk;
    int rc = loxchgpath(&pk, LO_GETREMDATE, 1, rem);
    if (rc != PK_ACK)
        return rc;
    if (pk.datalen < 16)
        return RE_FAIL;
    *attr = get32(pk.data);
    getexpdate(pk.data + 4, date, time);
    return 0;
}

int losendxdate(const char *loc, const char *rem)
{
    filestatus fs;
    if (dosquerypathinfo(loc, &fs) != 0)
        return RE_FAIL;
    uint8_t b[16 + PK_MAXDATA];
    size_t n = strlen(rem);
    if (n > PK_MAXDATA - 17)
        return RE_FAIL;
    put32(b, fs.attr);
    putfsdate(b + 4, &fs);
    memcpy(b + 16, rem, n + 1);
    Packet pk;
    int rc = loxchg(&pk, LO_SENDXDATE, 1, b, (int)(16 + n));
    return rc == PK_ACK ? 0 : rc;
}

int mkzeroremfile(const char *rem)
{
    Packet pk;
    int rc = loxchgpath(&pk, LO_MKZEROFILE, 1, rem);
    return rc == PK_ACK ? 0 : rc;
}

// A file that did not move, or only partly: what is left of it counts as done, so the
// group's totals still add up.
static void countdone()
{
    if (!dononfile)
        return;
    xfer_pr.filesdone++;
    xfer_pr.filesleft--;
    xfer_pr.bytesdone += xfer_pr.curleft;
    xfer_pr.bytesleft -= xfer_pr.curleft;
    xfer_pr.curdone = xfer_pr.cursize;
    xfer_pr.curleft = 0;
}

static void failed(const char *text, const char *loc, const char *why = nullptr)
{
    if (dononfile) {
        sayfailed(text, loc, why);
        xfer_pr.errcnt++;
    }
    countdone();
    curoutcome = OUT_FAILED;
}

// Start refused: 1. Data transfer given up by the mover: 2.
static int sendwith(int blast, const char *loc, const char *rem)
{
    int rc = blast ? lostartblast(loc, rem) : loacksendfilestart(rem);
    if (rc != 0) {
        closesend();
        failed("Local send failed for file ", loc, refusedwhy(rem));
        return 1;
    }
    sendwhy = nullptr;
    rc = blast ? losendblast() : loacksendblast();
    progressclear();
    if (rc != 0) {
        closesend();
        failed("Local send failed for file ", loc, sendwhy);
        return 2;
    }
    return 0;
}

// A small file in one exchange: refused 1, failed 2, as above.
static int sendsmall(const char *loc, const char *rem)
{
    int rc = losendsmall(loc, rem);
    progressclear();
    if (rc != 0)
        failed("Local send failed for file ", loc,
               rc == 1 ? refusedwhy(rem) : "the Target could not write its copy (its old copy stays)");
    return rc;
}

int sendfilewithack(const char *loc, const char *rem)
{
    return sendwith(0, loc, rem);
}

int sendfilewithblast(const char *loc, const char *rem)
{
    return sendwith(1, loc, rem);
}

// A file whose transfer failed gets its archive bit back, so that the next run under
// the archive rule still copies it.
static void rearchive(const char *loc)
{
    filestatus fs;
    if (dosquerypathinfo(loc, &fs) == 0 && !(fs.attr & FILE_ARCHIVED)) {
        fs.attr |= FILE_ARCHIVED;
        dossetpathinfo(loc, &fs);
    }
}

int tsendafile(char *loc, char *rem)
{
    stripcr(loc);
    dononfile = chknodisp(loc) == 0 ? 1 : 0;
    keepreset(0);
    chkfathpfs(loc, 1);
    chkfathpfs(rem, 2);

    // Measured before the rules, so that a skipped file moves its own size in the
    // counts rather than the last measured one's.
    findbuf fb;
    int found = findfile(loc, &fb) == 0;
    xfer_pr.cursize = xfer_pr.curleft = xfer_pr.curdone = 0;
    if (found && fb.size == OS_BIGSIZE) {
        failed("File too large to copy (2 GiB or more): ", loc);
        return 1;
    }
    if (found)
        getcurfilesize(loc);

    if (tsendparms.copytype == 2) {
        int16_t date[3], time[3];
        uint32_t attr;
        if (logetremdate(rem, date, time, &attr) == 0 && chklocdate(loc, date, time) == 1) {
            if (dononfile)
                sayfile("", loc, " was older; not sent");
            countdone();
            curoutcome = OUT_SKIPPED;
            return 1;
        }
    }
    int cleared = 0;
    if (tsendparms.copytype == 3) {
        if (chkarch(loc) == 1) {
            if (dononfile)
                sayfile("", loc, " archive bit not set; file not sent");
            countdone();
            curoutcome = OUT_SKIPPED;
            return 1;
        }
        updfilearch(loc);
        cleared = 1;
    }
    if (dononfile)
        sayfile("Sending ", loc, "");

    if (found && fb.size == 0) {
        // Empty work lists are never transferred; an empty user file is created on
        // the Target without data, and carries its date like any other.
        if (dononfile) {
            mkzeroremfile(rem);
            // The Target acknowledges even when it could not create the file (its
            // directory is missing) or empty its copy (a read-only one); neither may
            // pass for this file, nor the old copy get this file's date.
            int16_t d[3], t[3];
            uint32_t attr;
            if (logetremdate(rem, d, t, &attr) != 0 || getoneremfilesize(rem) != 0) {
                failed("Local send failed for file ", loc, refusedwhy(rem));
                if (cleared)
                    rearchive(loc);
                return 1;
            }
            losendxdate(loc, rem);
            countdone();
            curoutcome = OUT_SENT;
        }
        return 1;
    }

    errno = 0;
    // A work list goes only when it is the one this program wrote.
    sendfile = !found ? NULL : dononfile ? osfopen(loc, "rb") : osfown(loc, "rb");
    if (!sendfile) {
        failed("Local open failed for file ", loc, localwhy(loc, found ? errno : 0));
        if (cleared)
            rearchive(loc);
        return 1;
    }
    xfer_pr.rcvflag = 0;
    int small = fastfilefits(fb.size, rem);
    int rc = small                       ? sendsmall(loc, rem)
             : tsendparms.turbomode == 1 ? sendfilewithblast(loc, rem)
                                         : sendfilewithack(loc, rem);
    if (rc != 0) {
        // Neither the date nor the attributes follow a file that did not arrive: on a
        // refused start they would land on the Target's own file of that name, and a
        // partial copy with the right date would pass for complete under the newer
        // rule. The failure is reported and counted already.
        if (cleared)
            rearchive(loc);
        return 1;
    }
    if (dononfile) {
        if (!small)   // the one exchange carried the date
            losendxdate(loc, rem);
        xfer_pr.filesdone++;
        xfer_pr.filesleft--;
        grpbytes += (uint32_t)xfer_pr.cursize;
        curoutcome = OUT_SENT;
    }
    keepreset(1);
    progresstick();
    peerpause(AFTERFILE_MS);
    return 0;
}
