// The transfer thread and its feeder: groups come out of the queue, are prepared,
// and their work list is performed line by line.
#include <cstdio>
#include <cstring>

#include "blast/blast.h"
#include "jobs/jobs.h"
#include "link/xcaps.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

hsem hevgimmecom, mutcom, hevt1start, hevt1restart, t1isdone, sem_pr;

int t1isactive;
int t1started = 1;
unsigned long t1tid;
FILE *xretrystrm;

enum {
    T1STACK = 163840,       // committed stack of each of the two threads (bytes)
    T1PARM = 2,             // parameter handed to both threads; unused
};

// Set when the compressor could not be opened here: no group compresses then.
static int nocompressor;

void initt1send()
{
    doscreateeventsem("\\sem32\\GIMME", &hevgimmecom, 0);
    doscreatemutexsem("\\sem32\\MUTCOM", &mutcom, 0);
    doscreateeventsem("\\sem32\\T1START", &hevt1start, 0);
    doscreateeventsem("\\sem32\\T1RESTRT", &hevt1restart, 0);
    doscreateeventsem("\\sem32\\T1ISDONE", &t1isdone, 0);
    doscreatemutexsem("\\sem32\\SEM_PR", &sem_pr, 0);
    doscreatemutexsem("\\sem32\\SEM_BUF", &sem_buf, 0);
}

// Our chunks are zstd, which only a program of ours expands: another Target that
// reports a compressor has its own format and would refuse every chunk.
static void plainforforeign()
{
    static int said;
    if (tsendparms.docompress != 1 || xhas(XF_ZSTD))
        return;
    tsendparms.docompress = 0;
    if (xpeer == 1 || said)
        return;
    said = 1;
    if (!quiet)
        fprintf(stderr, "Compression off: the Target is not a program of ours, so file data "
                        "travels uncompressed\n");
    fflush(stderr);
}

// The queue was filled before the connection, when the Target's compressor and
// machine type were still unknown; both sides must agree on docompress, so the
// override is applied again here.
void loadgroup()
{
    int s = outlbuf;
    memset(&tsendparms, 0, sizeof tsendparms);
    strncpy(tsendparms.listname, lbufarr[s], LISTNAME_LEN - 1);
    tsendparms.copytype = lbcopytype[s];
    tsendparms.copyeas = lbcopyeas[s];
    tsendparms.copysubdirs = lbcopysubdirs[s];
    tsendparms.idletime = lbidletime[s];
    tsendparms.docompress = lbdocompress[s];
    tsendparms.pktsize = lbpktsize[s];
    tsendparms.autoretry = lbautoretry[s];
    tsendparms.doaverify = lbdoaverify[s];
    tsendparms.turbomode = lbturbomode[s];
    if (!peercompresses() || nocompressor)
        tsendparms.docompress = 0;
    plainforforeign();
}

void startt1()
{
    if (t1started != 1)
        return;
    t1started = 0;
    if (opencompress() != 0) {
        myconfig.docompress = 0;
        setconfig();
        nocompressor = 1;
    }
    loadgroup();
    linklostsay = saysummary;   // a run that ends on a dead link says what it did
    linkquietsay = progressquiet;   // and a line that went quiet says so
    doscreatethread(&t1tid, t1send, T1PARM, T1STACK);
    outlbuf = (outlbuf + 1) % QSLOTS;
    unsigned long tid;
    doscreatethread(&tid, stt1x, T1PARM, T1STACK);
}

void endsestom()
{
    unsigned long n;
    dosreleasemutexsem(mutcom);
    dosposteventsem(t1isdone);
    doswaiteventsem(hevt1start, SEM_INDEFINITE_WAIT);
    dosreseteventsem(hevt1start, &n);
    dosrequestmutexsem(mutcom, SEM_INDEFINITE_WAIT);
}

int checkgtom()
{
    unsigned long n = 0;
    dosqueryeventsem(hevgimmecom, &n);
    return n == 0 ? 1 : 0;
}

void givegettom()
{
    unsigned long n;
    dosreseteventsem(hevgimmecom, &n);
    dosreleasemutexsem(mutcom);
    dosreseteventsem(hevt1restart, &n);
    dosrequestmutexsem(mutcom, SEM_INDEFINITE_WAIT);
}

void chkackothertasks()
{
    if (checkgtom() == 0)
        givegettom();
}

// T1ISDONE stays posted until the next group is really there: the main thread waits
// for the same posting, and a reset before it wakes would leave it waiting.
void stt1x(unsigned long parm)
{
    (void)parm;
    for (;;) {
        unsigned long n = 0;
        doswaiteventsem(t1isdone, SEM_INDEFINITE_WAIT);
        while (outlbuf == inlbuf)
            dossleep(QUEUEPOLL_MS);
        dosreseteventsem(t1isdone, &n);
        loadgroup();
        outlbuf = (outlbuf + 1) % QSLOTS;
        dosposteventsem(hevt1start);
    }
}

// One file line: the copy step, then the attributes and the verification it earns.
static void doline()
{
    int32_t errs = xfer_pr.errcnt;
    int verify = tsendparms.doaverify;
    int ok = 0;
    curoutcome = OUT_NONE;
    if (doitcom.direction == 1 && verify != 2) {
        ok = tsendafile(doitcom.locname, doitcom.remname);
        if (ok == 0 && remmachinetype != MACHINE_OLD)
            tstripsendeas(doitcom.locname, doitcom.remname);
        // Recorded whatever the outcome: a retry takes up the lines after it.
        if (xretrystrm) {
            fputs(doitcom.line, xretrystrm);
            fflush(xretrystrm);
        }
    } else if (doitcom.direction == 2 && verify != 2) {
        ok = trcvafile(doitcom.locname, doitcom.remname);
        if (ok == 0 && remmachinetype != MACHINE_OLD)
            trcvemeas(doitcom.locname, doitcom.remname);
    }
    if ((verify == 1 || verify == 2) && ok == 0) {
        tverifyafile(doitcom.locname, doitcom.remname);
        if (remmachinetype != MACHINE_OLD)
            tverifyeas(doitcom.locname, doitcom.remname);
    }
    // The attribute and verification steps count their failures in errcnt.
    if (xfer_pr.errcnt != errs)
        curoutcome = OUT_FAILED;
    else if (curoutcome == OUT_NONE)
        curoutcome = OUT_SKIPPED;   // verified only, or a quiet work list
    int outcome = curoutcome;
    countline();
    progresstick();
    progressfile(outcome);
}

static void endgroup()
{
    t1isactive = 0;
    progressclear();
    logit(0, "Done sending/receiving a group of files\n");
    pausecnt = 0;
    removeem();
    osownremove(tsendparms.listname);
    keepreset(0);   // no file in flight: the summary speaks of none kept
    saysummary();
    endsestom();
    reinit();
    t1isactive = 1;
}

void t1send(unsigned long parm)
{
    (void)parm;
    char path[PATHBUF];
    basefile(path, sizeof path, "XRETRY.LST");
    xretrystrm = osfown(path, "wb");
    t1isactive = 0;
    pausecnt = 0;
    // startt1 loaded the first group before this thread began: nothing to wait for.
    realremoveem();
    if (xonejob == ONE_FETCH)
        onefetchkind();
    initall();
    t1isactive = 1;
    xfer_pr.errcnt = 0;
    dosrequestmutexsem(mutcom, SEM_INDEFINITE_WAIT);
    for (;;) {
        if (grouptree) {
            t1isactive = 2;
            treegroup();
            endgroup();
            continue;
        }
        if (pacelinedue())
            pacepause();
        if (pacebytesdue())
            pacepause();
        if (checkgtom() == 0)
            givegettom();
        int rc = getrd();
        if (rc == RD_END) {
            endgroup();
            continue;
        }
        if (rc == RD_BAD || rc == RD_LONG) {
            xfer_pr.errcnt++;
            curoutcome = OUT_FAILED;
            countline();
            continue;
        }
        // A long run of lines that name no file: doitcom still holds the previous
        // file line, which must not be performed twice.
        if (rc != RD_FILE)
            continue;
        if (t1isactive != 2) {
            t1isactive = 2;
            progressdata();
        }
        doline();
    }
}
