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

// 1 while the console's last output is a chunk's full stop.
static int dotrun;

void enddots()
{
    if (dotrun)
        puts("");
    dotrun = 0;
}

void plotf(const char *format, ...)
{
    enddots();
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
}

void logit(int level, const char *text)
{
    std::string s = stripped(text);
    if (level == 1)
        plotf("%s\n", visible(s).c_str());
    else if (level == 2)
        storeline(errstrm1, visible(s));
    else if (level == 3)
        storeline(retrystrm1, s);
}

void plotnott(const char *text)
{
    plotf("%s\n", visible(stripped(text)).c_str());
}

void plotdot()
{
    fputs(".", stdout);
    fflush(stdout);
    dotrun = 1;
}
