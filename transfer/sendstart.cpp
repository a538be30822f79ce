// The start commands of a file sent to the Target: it creates the file, or says it
// can't.
#include <cstring>

#include "os2/os2.h"
#include "transfer/transfer.h"

static Packet stpk;

static int startcmd(int code, const char *rem)
{
    pkfill(&stpk, code, 1, rem, strnlen(rem, PK_MAXDATA - 1));
    sendpk(&stpk);
    peerpause(STARTWAIT_MS);
    if (rcvpk(&stpk) != 0)
        return RE_FAIL;
    if (stpk.cmd == PK_ACK)
        return 0;
    return stpk.cmd != 0 ? (int)stpk.cmd : (int)RE_FAIL;
}

int loacksendfilestart(const char *rem)
{
    return startcmd(LO_ACKSENDFILESTART, rem);
}

int losendfilestart(const char *rem)
{
    return startcmd(LO_SENDFILESTART, rem);
}
