// What became of each file of a group: the console lines that name a file, with the
// reason of a failure where one is known, the counts behind the summary line and
// behind the program's exit status.
#include <cerrno>
#include <cstring>

#include "startup/startup.h"
#include "transfer/transfer.h"

int curoutcome;
int64_t grpsent, grprcvd, grpskipped, grpfailed, grpbytes;
std::atomic<int> t1failed{0};

enum { SAYBUF = 640, WHYBUF = 480 };

static void compose(char *out, const char *pre, const char *path, const char *post)
{
    snprintf(out, SAYBUF, "%s%s%s\n", pre, path, post);
}

void sayfile(const char *pre, const char *path, const char *post)
{
    char msg[SAYBUF];
    compose(msg, pre, path, post);
    progressclear();
    logit(0, msg);
}

void sayerror(const char *pre, const char *path, const char *post)
{
    char msg[SAYBUF];
    compose(msg, pre, path, post);
    progressclear();
    logit(2, msg);
    logit(1, msg);
}

void sayfailed(const char *text, const char *path, const char *why)
{
    char msg[SAYBUF];
    snprintf(msg, sizeof msg, "%s%s%s%s\n", text, path, why && *why ? ": " : "", why ? why : "");
    progressclear();
    logit(1, msg);
    logit(2, msg);
    logit(3, doitcom.line);
}

const char *localwhy(const char *path, int err)
{
    static char why[WHYBUF];
    filestatus fs;
    int rc = dosquerypathinfo(path, &fs);
    if (rc == ERROR_FILENAME_EXCED_RANGE)
        snprintf(why, sizeof why, "its path is too long for the file system here");
    else if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        snprintf(why, sizeof why, "it does not exist here");
    else if (rc == NO_ERROR && (fs.attr & FILE_DIRECTORY))
        snprintf(why, sizeof why, "it is a folder here (a Dir line copies a folder)");
    else if (rc == NO_ERROR && (fs.attr & FILE_READONLY) && err != ENOENT)
        snprintf(why, sizeof why, "it is read-only here");
    else if (err != 0)
        snprintf(why, sizeof why, "%s", strerror(err));
    else
        snprintf(why, sizeof why, "%s", oserrtext(rc));
    return why;
}

const char *refusedwhy(const char *rem)
{
    static char why[WHYBUF];
    snprintf(why, sizeof why, "the Target could not create %.300s (a folder that is missing or "
             "read-only there, a read-only file, or a full disk; its console says which)", rem);
    return why;
}

void countline()
{
    switch (curoutcome) {
    case OUT_SENT: grpsent++; break;
    case OUT_RCVD: grprcvd++; break;
    case OUT_FAILED:
        grpfailed++;
        t1failed++;
        break;
    default: grpskipped++; break;
    }
    curoutcome = OUT_NONE;
}
