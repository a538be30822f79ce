// One command to the Target and its answer, the pattern of every exchange of the
// transfer engine. A dead link never comes back here: the receive layer ends the
// program.
#include <cstring>

#include "transfer/transfer.h"

int loxchg(Packet *pk, int cmd, int parm, const void *data, int len)
{
    pkfill(pk, cmd, parm, data, len < 0 ? 0 : (size_t)len);
    sendpk(pk);
    rcvpk(pk);
    return pk->cmd;
}

int loxchgpath(Packet *pk, int cmd, int parm, const char *path)
{
    size_t n = strlen(path);
    if (n > PK_MAXDATA - 1)
        n = PK_MAXDATA - 1;
    return loxchg(pk, cmd, parm, path, (int)n);
}
