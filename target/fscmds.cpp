// The Target's handlers for its drive, directory and file-deletion commands: each
// does its work on the local disk and sends exactly one reply.
#include "common/common.h"
#include "startup/startup.h"
#include "target/target.h"

void recd(const char *path)
{
    docd(path);
    resendonly(locwpath, PK_ACK);
}

void redrive(const char *text)
{
    dodrive(text);
    reempty(PK_ACK, 0);
}

void recwd()
{
    getcwdir();
    resendonly(locwpath, PK_ACK);
}

void remkdir(const char *path)
{
    if (!refuselive(path))
        domkdir(path);
    reempty(PK_ACK, 0);
}

void rermdir(const char *path)
{
    if (!refuselive(path))
        dormdir(path);
    reempty(PK_ACK, 0);
}

void redelfile(char *path)
{
    stripcr(path);
    reempty(!refuselive(path) && dodel(path) == 0 ? PK_ACK : RE_FAIL, 0);
}

void recleartemps()
{
    realremoveem();
    reempty(PK_ACK, 0);
}
