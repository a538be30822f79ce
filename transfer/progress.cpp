// The progress display: one line on standard error, redrawn in place while a file's
// data moves, when standard error is a terminal; and the summary line of a group,
// always, in a fixed format that the benchmark scripts read.
#include <chrono>
#include <cstring>

#include "startup/startup.h"
#include "transfer/transfer.h"

using pclock = std::chrono::steady_clock;

enum {
    REDRAWMS = 250,    // at most four redraws a second
    PROGWIDTH = 79,    // the line never wraps on an 80-column terminal
    PROGNAME = 24,     // characters of the file name shown
};

static pclock::time_point grpstart, datastart, lastdraw;
static ratewin recent;  // the bytes moved in the data phase, for the rate and the estimate
static int havedata;    // the group has reached its first file line
static int shown;       // a progress line is on the terminal
static int shownlen;    // its length
static int tty = -1;    // standard error is a terminal: 1, not: 0, not asked yet: -1

static double since(pclock::time_point t)
{
    return std::chrono::duration<double>(pclock::now() - t).count();
}

void progressstart()
{
    grpstart = pclock::now();
    havedata = 0;
    grpsent = grprcvd = grpskipped = grpfailed = grpbytes = 0;
}

void progressdata()
{
    datastart = pclock::now();
    havedata = 1;
    rateclear(&recent);
}

void progressclear()
{
    if (!shown)
        return;
    fprintf(stderr, "\r%*s\r", shownlen, "");
    fflush(stderr);
    shown = 0;
}

static void draw(const xferrec *p)
{
    char name[PROGNAME + 1];
    if (osvisible(name, sizeof name, p->curfile) > PROGNAME)
        strcpy(name + PROGNAME - 3, "...");
    double rate = raterecent(&recent);
    long pct = p->cursize > 0 ? (long)((double)(uint32_t)p->curdone * 100 / (uint32_t)p->cursize) : 100;
    char left[32] = "--:--";
    double rest = rateleft(&recent, (double)(uint32_t)p->bytesleft);
    if (rest >= 0) {
        long s = (long)rest;
        snprintf(left, sizeof left, "%ld:%02ld", s / 60, s % 60);
    }
    char line[160];
    int len = progressnote[0]
                  ? snprintf(line, sizeof line, "%s %ld%% | %s", name, pct, progressnote)
                  : snprintf(line, sizeof line, "%s %ld%% | files %d/%d | %u/%u bytes | %.0f B/s | %s left",
                             name, pct, p->filesdone, p->totfiles, (uint32_t)p->bytesdone,
                             (uint32_t)p->totbytes, rate, left);
    if (len > PROGWIDTH)
        len = PROGWIDTH;
    line[len] = 0;
    int pad = shown && shownlen > len ? shownlen - len : 0;
    fprintf(stderr, "\r%s%*s", line, pad, "");
    fflush(stderr);
    shown = 1;
    shownlen = len;
}

void progresstick()
{
    xferrec snap;
    dosrequestmutexsem(sem_pr, SEM_INDEFINITE_WAIT);
    shr_pr = xfer_pr;
    snap = shr_pr;
    dosreleasemutexsem(sem_pr);

    if (havedata)
        rateadd(&recent, since(datastart), (uint32_t)snap.bytesdone);
    if (tty < 0)
        tty = osisatty(2) ? 1 : 0;
    if (!tty || !dononfile || xfer_pr.curleft == 0)
        return;
    if (since(lastdraw) * 1000 < REDRAWMS)
        return;
    lastdraw = pclock::now();
    draw(&snap);
}

int progressnow()
{
    if (tty < 0)
        tty = osisatty(2) ? 1 : 0;
    if (!tty)
        return 0;
    xferrec snap;
    dosrequestmutexsem(sem_pr, SEM_INDEFINITE_WAIT);
    snap = xfer_pr;
    dosreleasemutexsem(sem_pr);
    lastdraw = pclock::now();
    draw(&snap);
    return 1;
}

// Where the failures of the group are written down, when some failed and the logs
// are kept (QUILLMAT.CFG may turn either off).
static void sayfailedlogs()
{
    if (grpfailed == 0 || (!errstrm1 && !retrystrm1))
        return;
    fprintf(stderr, "quillomat: see %s%s%s in %s\n", errstrm1 ? "ERROR.LOG" : "",
            errstrm1 && retrystrm1 ? " and " : "", retrystrm1 ? "RETRY.QMB" : "", basedir);
}

void saysummary()
{
    double secs = since(grpstart);
    double data = havedata ? since(datastart) : 0;
    long long rate = secs > 0 ? (long long)((double)grpbytes / secs) : 0;
    progressclear();
    fprintf(stderr,
            "quillomat: sent %lld received %lld skipped %lld failed %lld files, %lld bytes in "
            "%.1f s, %lld bytes/s (data %.1f s), %d pauses, %lu Packets sent again\n",
            (long long)grpsent, (long long)grprcvd, (long long)grpskipped, (long long)grpfailed,
            (long long)grpbytes, secs, rate, data, bothsleeps.load(), rtxcount);
    sayfailedlogs();
    fflush(stderr);
}
