// The log files of the base directory and the message routines every folder prints
// through. Console lines go to standard output, one per line.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "os2/os2.h"
#include "startup/startup.h"

FILE *eventstrm1, *errstrm1, *retrystrm1;

FILE *openlog(const char *name, int mode, int newmode, int appendmode)
{
    const char *how = mode == newmode ? "wb" : mode == appendmode ? "a+b" : nullptr;
    if (!how)
        return nullptr;
    char path[PATHBUF];
    basefile(path, sizeof path, name);
    return osfown(path, how);
}

void logopen()
{
    eventstrm1 = openlog("EVENT.LOG", myconfig.logmode, 2, 3);
    if (!eventstrm1)
        return;
    char line[256] = "";
    time_t now = time(nullptr);
    const struct tm *lt = localtime(&now);
    const char *stamp = lt ? asctime(lt) : nullptr;
    if (stamp)
        snprintf(line, 201, "%s", stamp);
    size_t n = strlen(line);
    // asctime ends in a newline; the fixed text follows on the same line.
    if (n > 0) {
        line[n - 1] = ' ';
        line[n] = ' ';
        line[n + 1] = 0;
    }
    if (strlen(line) > 150)
        line[0] = 0;
    fprintf(eventstrm1, "%sStarting a new session\n", line);
    fflush(eventstrm1);
}

void stripcr(char *text)
{
    size_t n = strlen(text);
    if (n == 0)
        return;
    // Both of the last two positions are looked at, whatever the last one held.
    if (text[n - 1] == '\r' || text[n - 1] == '\n')
        text[n - 1] = 0;
    if (n >= 2 && (text[n - 2] == '\r' || text[n - 2] == '\n'))
        text[n - 2] = 0;
}

// The caller's text may be a path it goes on using, so the stripping works on a
// copy.
static std::string stripped(const char *text)
{
    std::string s(text);
    stripcr(&s[0]);
    s.resize(strlen(s.c_str()));
    return s;
}

// Names in a line are bytes from the link or the disk; the screen and the error log
// get them in a visible form (the retry list keeps its lines as they are, to be run).
static std::string visible(const std::string &text)
{
    std::string out(osvisible(nullptr, 0, text.c_str()) + 1, 0);
    osvisible(&out[0], out.size(), text.c_str());
    out.pop_back();
    return out;
}

static void storeline(FILE *log, const std::string &line)
{
    if (!log)
        return;
    fprintf(log, "%s\n", line.c_str());
    fflush(log);
}

// The group's base directories, for the header of RETRY.QMB (retryhead), and whether
// the file has been looked at for this group.
static std::string retrylo, retryre;
static int headed;

void retryhead(const char *lobase, const char *rebase)
{
    retrylo = lobase;
    retryre = rebase;
    headed = 0;
}

// RETRY.QMB is a batch file: an empty one gets the header lines of the group before
// its first entry line. One appended to (retrymode 2) keeps the header of the run that
// began it; lines of a run with other base directories follow a comment saying so,
// since a Dir line runs below the header's bases.
static void storeretry(const std::string &line)
{
    if (!retrystrm1)
        return;
    std::string head = "#NewGroup\n#Local_BaseDir " + retrylo + "\n#Remote_BaseDir " + retryre + "\n";
    if (!headed && !retrylo.empty()) {
        headed = 1;
        fseek(retrystrm1, 0, SEEK_END);
        if (ftell(retrystrm1) == 0) {
            fputs(head.c_str(), retrystrm1);
        } else {
            std::string have(head.size(), 0);
            rewind(retrystrm1);
            size_t got = fread(&have[0], 1, have.size(), retrystrm1);
            fseek(retrystrm1, 0, SEEK_END);
            if (got != have.size() || have != head)
                fprintf(retrystrm1, "# The lines below failed in a run with #Local_BaseDir %s and "
                        "#Remote_BaseDir %s\n", retrylo.c_str(), retryre.c_str());
        }
    }
    storeline(retrystrm1, line);
}

// What the console's last output left open: nothing, a chunk's full stop, or a line
// on a terminal that the full stops and its end continue (plothold).
enum { RUN_NONE = 0, RUN_DOTS, RUN_HELD, RUN_HELDDOTS };
static int dotrun;
static int tty = -1;   // standard output is a terminal: 1, not: 0, not asked yet: -1

static int onterminal()
{
    if (tty < 0)
        tty = osisatty(1) ? 1 : 0;
    return tty;
}

void enddots()
{
    if (dotrun)
        puts("");
    dotrun = RUN_NONE;
}

void plotf(const char *format, ...)
{
    enddots();
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
}

void plotinfo(const char *format, ...)
{
    if (quiet)
        return;
    enddots();
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
}

void logit(int level, const char *text)
{
    std::string s = stripped(text);
    if (level == 0 && !quiet)
        plotf("%s\n", visible(s).c_str());
    else if (level == 1)
        plotf("%s\n", visible(s).c_str());
    else if (level == 2)
        storeline(errstrm1, visible(s));
    else if (level == 3)
        storeretry(s);
}

void logerr(const char *text)
{
    logit(1, text);
    logit(2, text);
}

void plotnott(const char *text)
{
    plotf("%s\n", visible(stripped(text)).c_str());
}

void plothold(const char *text)
{
    if (quiet)
        return;
    if (!onterminal()) {
        plotnott(text);
        return;
    }
    enddots();
    fputs(visible(stripped(text)).c_str(), stdout);
    fflush(stdout);
    dotrun = RUN_HELD;
}

void plotdone(const char *text)
{
    if (quiet)
        return;
    if (dotrun == RUN_HELD || dotrun == RUN_HELDDOTS) {
        printf(" %s\n", visible(stripped(text)).c_str());
        dotrun = RUN_NONE;
        return;
    }
    plotnott(text);
}

// A chunk's full stop is for a person watching: a pipe or a log gets none.
void plotdot()
{
    if (quiet || !onterminal())
        return;
    fputs(dotrun == RUN_HELD ? " ." : ".", stdout);
    fflush(stdout);
    dotrun = dotrun == RUN_NONE || dotrun == RUN_DOTS ? RUN_DOTS : RUN_HELDDOTS;
}
