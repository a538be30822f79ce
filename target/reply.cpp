// Replies the Target builds directly.
#include "startup/startup.h"
#include "target/target.h"

static Packet out;

int rereply(int cmd, int parm, const void *data, int len)
{
    // A length outside 0..PK_MAXDATA sends the reply with no data at all, not a shortened piece of
    // it.
    if (len < 0 || len > PK_MAXDATA)
        len = 0;
    pkfill(&out, cmd & 0xFF, parm, data, (size_t)len);
    return sendpk(&out);
}

int reempty(int cmd, int parm)
{
    return rereply(cmd, parm, nullptr, 0);
}
