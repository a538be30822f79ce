// The start commands of a file sent to the Target: it creates the file, or says it
// can't.
#include <cstring>

#include "os2/os2.h"
#include "transfer/transfer.h"

static Packet stpk;

// From the start on, a stop ends the file with end (parm 1), which the Target takes
// as the file given up; the mover clears it when it sends the file's own end.
static int startcmd(int code, int end, const void *data, size_t len)
{
    stopend = end;
    pkfill(&stpk, code, 1, data, len);
    sendpk(&stpk);
    peerpause(STARTWAIT_MS);
    int r = RE_FAIL;
    if (rcvpk(&stpk) == 0)
        r = stpk.cmd == PK_ACK ? 0 : stpk.cmd != 0 ? (int)stpk.cmd : (int)RE_FAIL;
    if (r != 0)
        stopend = 0;
    return r;
}

int loacksendfilestart(const char *rem)
{
    return startcmd(LO_ACKSENDFILESTART, LO_SENDENDFILE, rem, strnlen(rem, PK_MAXDATA - 1));
}

int losendfilestart(const char *rem)
{
    return startcmd(LO_SENDFILESTART, LO_SENDEND, rem, strnlen(rem, PK_MAXDATA - 1));
}

int loresumestart(const uint8_t *data, int len)
{
    return startcmd(LO_RESUMESTART, LO_SENDEND, data, (size_t)len);
}
