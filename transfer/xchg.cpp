// One command to the Target and its answer, the pattern of every exchange of the
// transfer engine. A dead link never comes back here: the receive layer ends the
// program.
#include <cstring>

#include "transfer/transfer.h"

int loxchg(Packet *pk, int cmd, int parm, const void *data, int len)
{
    if (len < 0)
        len = 0;
    if (len > PK_MAXDATA)
        len = PK_MAXDATA;
    pk->datalen = (int16_t)len;
    pk->cmd = (int16_t)cmd;
    pk->parm = (int16_t)parm;
    pk->seqmark = SEQMARK_SEQ;
    if (len > 0 && data != pk->data)
        memmove(pk->data, data, (size_t)len);
    pk->data[len] = 0;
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
