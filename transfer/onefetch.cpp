// A fetch named on the command line (--from): only the Target knows whether its path
// is a folder or a file, so once connected the transfer asks, and the group of the
// job is written again in the form that fits, before it is prepared. The questions
// are the original protocol's, so any Target answers them: a file is found by its
// date; a folder is one the Target can make its current directory (its answer names
// it), after which the Target's directory is put back.
#include <cstring>

#include "jobs/jobs.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

// The Target's current directory after LO_CD or LO_CWD into out (n bytes); 0, or the
// answer's cmd.
static int remdir(int cmd, const char *path, char *out, size_t n)
{
    Packet pk;
    int rc = loxchgpath(&pk, cmd, 0, path);
    if (rc != PK_ACK)
        return rc;
    snprintf(out, n, "%.*s", (int)PK_MAXDATA, (const char *)pk.data);
    stripcr(out);
    return 0;
}

static int remisdir(const char *rem)
{
    char was[PK_MAXDATA + 1], now[PK_MAXDATA + 1];
    if (remdir(LO_CWD, "", was, sizeof was) != 0 || remdir(LO_CD, rem, now, sizeof now) != 0)
        return 0;
    char back[PK_MAXDATA + 1];
    remdir(LO_CD, was, back, sizeof back);
    return samename(now, rem);
}

void onefetchkind()
{
    int16_t date[3], time[3];
    uint32_t attr;
    if (logetremdate(xoneremote, date, time, &attr) == 0 || !remisdir(xoneremote))
        return;   // a file, or nothing: the group's file form fetches it or says why not
    FILE *f = osfown(tsendparms.listname, "wb");
    int bad = !f || onegroup(f, 1) != 0;
    if (f)
        bad |= fclose(f) != 0;
    if (bad)
        sayerror("The group could not be written for the folder ", xoneremote, "");
}
