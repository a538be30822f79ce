// One text command and its answer (the Source), or one text Packet alone (the
// Target's own replies). Retransmission is the link layer's business: a command
// is sent once and exactly one Packet is taken as its answer.
#include <cstring>

#include "link/link.h"

enum { TEXT_MAX = PK_MAXDATA - 1 };   // the text and its NUL fill at most the data area

static void textpk(Packet *p, const char *text, int code)
{
    size_t n = strnlen(text, TEXT_MAX);
    p->datalen = (int16_t)n;
    p->cmd = (int16_t)(code & 0xFF);
    p->parm = 0;
    p->seqmark = SEQMARK_SEQ;
    memcpy(p->data, text, n);
    p->data[n] = 0;
}

int resendonly(const char *text, int code)
{
    Packet p;
    textpk(&p, text, code);
    sendpk(&p);
    return 1;
}

int resendcmd(char *text, int code)
{
    Packet p;
    textpk(&p, text, code);
    sendpk(&p);
    int r = rcvpk(&p);
    if (p.cmd != PK_ACK)
        return r;
    int n = p.datalen < 0 ? 0 : (p.datalen > PK_MAXDATA ? (int)PK_MAXDATA : (int)p.datalen);
    memcpy(text, p.data, (size_t)n);
    text[n] = 0;
    return PK_ACK;
}
