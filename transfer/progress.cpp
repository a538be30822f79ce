// The progress display on standard error: on a terminal one line, redrawn in place
// while a file's data moves, made to fit the terminal's width (and drawn again at
// once when the window is resized); to a pipe or a file one line for each file as it
// is done, which a log keeps. And the summary line of a group, always, in a fixed
// format that the benchmark scripts read.
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "startup/startup.h"
#include "transfer/transfer.h"

using pclock = std::chrono::steady_clock;

enum {
    REDRAWMS = 250,    // at most four redraws a second
    DEFCOLS = 80,      // a terminal that does not say its width
    MINNAME = 12,      // characters of the file name kept before fields are dropped
};

// The transfer thread draws and clears the line; the main thread, idle meanwhile,
// draws it again at once when the terminal is resized. drawlock guards shown, cols,
// drawnnote and the writes of the line (taken alone).
static std::mutex drawlock;
static pclock::time_point grpstart, datastart, lastdraw;
static ratewin recent;  // the bytes moved in the data phase, for the rate and the estimate
static int havedata;    // the group has reached its first file line
static int shown;       // a progress line is on the terminal
static int tty = -1;    // standard error is a terminal: 1, not: 0, not asked yet: -1
static int cols;        // the terminal's width, asked again after a resize
static uint64_t linein0, lineout0;   // the line's counts when the group began

static char drawnnote[PROGNOTE];   // the note of the line drawn last, for progressidle

static double since(pclock::time_point t)
{
    return std::chrono::duration<double>(pclock::now() - t).count();
}

static int onterminal()
{
    if (tty < 0) {
        tty = osisatty(2) ? 1 : 0;
        if (tty)
            osttywatch();
    }
    return tty;
}

void progressstart()
{
    grpstart = pclock::now();
    havedata = 0;
    grpsent = grprcvd = grpskipped = grpfailed = grpbytes = 0;
    grpresumed = curkept = 0;
    oslinebytes(&linein0, &lineout0);
}

void progressdata()
{
    datastart = pclock::now();
    havedata = 1;
    rateclear(&recent);
}

void progressclear()
{
    std::lock_guard<std::mutex> g(drawlock);
    if (!shown)
        return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    shown = 0;
}

// The name, cut in the middle to at most n characters.
static std::string fitname(const std::string &name, size_t n)
{
    if (name.size() <= n)
        return name;
    if (n < 5)
        return name.substr(0, n);
    size_t head = (n - 3) / 2, tail = n - 3 - head;
    return name.substr(0, head) + "..." + name.substr(name.size() - tail);
}

static std::string render(const xferrec *p, size_t width, const char *note)
{
    char shownname[CURFILE_LEN * 4 + 1];
    osvisible(shownname, sizeof shownname, p->curfile);
    long pct = p->cursize > 0 ? (long)((double)(uint32_t)p->curdone * 100 / (uint32_t)p->cursize) : 100;
    char buf[4][96];
    snprintf(buf[0], sizeof buf[0], " %ld%%", pct);
    snprintf(buf[1], sizeof buf[1], " | files %d/%d", p->filesdone, p->totfiles);
    snprintf(buf[2], sizeof buf[2], " | %u/%u bytes", (uint32_t)p->bytesdone, (uint32_t)p->totbytes);
    std::string fields[4] = {buf[0], buf[1], buf[2], ""};
    std::string tail = note;
    if (!tail.empty()) {
        fields[3] = " | " + tail;
    } else {
        // A rate not known yet shows as --; with nothing left the time left says nothing.
        double rate = raterecent(&recent);
        char left[32] = "--:--";
        long s = (long)rateleft(&recent, (double)(uint32_t)p->bytesleft);
        if (rate > 0)
            snprintf(left, sizeof left, "%ld:%02ld", s / 60, s % 60);
        int n = rate > 0 ? snprintf(buf[3], sizeof buf[3], " | %.0f B/s", rate)
                         : snprintf(buf[3], sizeof buf[3], " | -- B/s");
        if ((uint32_t)p->bytesleft > 0)
            snprintf(buf[3] + n, sizeof buf[3] - (size_t)n, " | %s left", left);
        fields[3] = buf[3];
    }
    // Whole fields go before the name is cut below MINNAME: the rate first, then the
    // bytes and the files; a note, which says why nothing moves, goes last.
    static const int plain[] = {3, 2, 1}, noted[] = {2, 1, 3};
    const int *order = tail.empty() ? plain : noted;
    auto len = [&]() {
        size_t n = 0;
        for (auto &f : fields)
            n += f.size();
        return n;
    };
    size_t name = strlen(shownname);
    size_t least = name < (size_t)MINNAME ? name : (size_t)MINNAME;
    for (int i = 0; i < 3 && len() + least > width; i++)
        fields[order[i]].clear();
    size_t room = width > len() ? width - len() : 0;
    std::string line = fitname(shownname, room);
    for (auto &f : fields)
        line += f;
    return line.substr(0, width);
}

std::string progressline(const xferrec *p, size_t width)
{
    return render(p, width, progressnote);
}

// Under drawlock; note is the transfer thread's progressnote, or the copy of it.
static void draw(const xferrec *p, const char *note)
{
    if (cols == 0)
        cols = osttycols(2) > 0 ? osttycols(2) : DEFCOLS;
    if (note != drawnnote)
        snprintf(drawnnote, sizeof drawnnote, "%s", note);
    // The last column stays free: a line that fills it wraps on some terminals.
    std::string line = render(p, (size_t)(cols > 1 ? cols - 1 : 1), note);
    fprintf(stderr, "\r%s\033[K", line.c_str());
    fflush(stderr);
    shown = 1;
}

static xferrec snapshot()
{
    xferrec snap;
    dosrequestmutexsem(sem_pr, SEM_INDEFINITE_WAIT);
    shr_pr = xfer_pr;
    snap = shr_pr;
    dosreleasemutexsem(sem_pr);
    return snap;
}

void progresstick()
{
    xferrec snap = snapshot();
    if (havedata)
        rateadd(&recent, since(datastart), (double)(uint32_t)snap.bytesdone - (double)grptaken);
    if (quiet || !onterminal() || !dononfile || xfer_pr.curleft == 0)
        return;
    std::lock_guard<std::mutex> g(drawlock);
    int resized = osttyresized();
    if (resized)
        cols = 0;
    if (!resized && since(lastdraw) * 1000 < REDRAWMS)
        return;
    lastdraw = pclock::now();
    draw(&snap, progressnote);
}

int progressnow()
{
    if (quiet || !onterminal())
        return 0;
    xferrec snap = snapshot();
    std::lock_guard<std::mutex> g(drawlock);
    lastdraw = pclock::now();
    draw(&snap, progressnote);
    return 1;
}

void progressidle()
{
    if (tty != 1)
        return;
    std::lock_guard<std::mutex> g(drawlock);
    // Only a line that stands: once cleared, a console line may be on its way.
    if (!shown || !osttyresized())
        return;
    cols = 0;
    dosrequestmutexsem(sem_pr, SEM_INDEFINITE_WAIT);
    xferrec snap = shr_pr;
    dosreleasemutexsem(sem_pr);
    draw(&snap, drawnnote);
}

void progressfile(int outcome)
{
    if (quiet || onterminal() || !havedata || (outcome != OUT_SENT && outcome != OUT_RCVD))
        return;
    xferrec snap = snapshot();
    fprintf(stderr, "%s\n", progressline(&snap, SIZE_MAX).c_str());
    fflush(stderr);
}

// Where the failures of the group are written down, when some failed and the logs
// are kept (QUILLMAT.CFG may turn either off), and how to run them again.
static void sayfailedlogs()
{
    if (grpfailed == 0 || (!errstrm1 && !retrystrm1))
        return;
    fprintf(stderr, "quillomat: see %s%s%s in %s\n", errstrm1 ? "ERROR.LOG" : "",
            errstrm1 && retrystrm1 ? " and " : "", retrystrm1 ? "RETRY.QMB" : "", basedir);
    if (retrystrm1)
        fprintf(stderr, "quillomat: run the failed entries again with: quillomat S RETRY.QMB %s\n",
                portargs());
}

void saysummary()
{
    double secs = since(grpstart);
    double data = havedata ? since(datastart) : 0;
    uint64_t in, out;
    oslinebytes(&in, &out);
    in -= linein0;
    out -= lineout0;
    // The line carries both ways at once: its use is that of the busier way.
    uint64_t busier = in > out ? in : out;
    long long rate = secs > 0 ? (long long)((double)busier / secs) : 0;
    char resumed[64] = "", kept[64] = "";
    if (grpresumed > 0)
        snprintf(resumed, sizeof resumed, " (%lld of them kept from before)", (long long)grpresumed);
    if (curkept > 0)
        // What the other end has confirmed; a chunk whose verdict the stop cut off
        // may be kept too.
        snprintf(kept, sizeof kept, "; at least %lld bytes kept for resuming", (long long)curkept);
    progressclear();
    fprintf(stderr,
            "quillomat: sent %lld received %lld skipped %lld failed %lld files, %lld bytes in "
            "%.1f s%s; %llu bytes crossed the line (%llu out, %llu in), %lld bytes/s "
            "(data %.1f s), %d pauses, %lu Packets sent again%s\n",
            (long long)grpsent, (long long)grprcvd, (long long)grpskipped, (long long)grpfailed,
            (long long)grpbytes, secs, resumed, (unsigned long long)(in + out),
            (unsigned long long)out, (unsigned long long)in, rate, data, bothsleeps.load(),
            rtxcount, kept);
    sayfailedlogs();
    fflush(stderr);
}
