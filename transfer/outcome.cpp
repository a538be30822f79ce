// What became of each file of a group: the console lines that name a file, the counts
// behind the summary line and behind the program's exit status.
#include <chrono>
#include <cstring>

#include "startup/startup.h"
#include "transfer/transfer.h"

int curoutcome;
int64_t grpsent, grprcvd, grpskipped, grpfailed, grpbytes;
std::atomic<int> t1failed{0};

enum { SAYBUF = 640 };

static void compose(char *out, const char *pre, const char *path, const char *post)
{
    snprintf(out, SAYBUF, "%s%s%s\n", pre, path, post);
}

void sayfile(const char *pre, const char *path, const char *post)
{
    char msg[SAYBUF];
    compose(msg, pre, path, post);
    progressclear();
    logit(1, msg);
}

void sayerror(const char *pre, const char *path, const char *post)
{
    char msg[SAYBUF];
    compose(msg, pre, path, post);
    progressclear();
    logit(2, msg);
    logit(1, msg);
}

void sayfailed(const char *text, const char *path)
{
    char msg[SAYBUF];
    compose(msg, text, path, "");
    progressclear();
    logit(1, msg);
    logit(2, msg);
    logit(3, doitcom.line);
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
