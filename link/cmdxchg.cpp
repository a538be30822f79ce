// One text command and its answer (the Source), or one text Packet alone (the
// Target's own replies). Retransmission is the link layer's business: a command
// is sent once and exactly one Packet is taken as its answer.
#include <cstring>

#include "link/link.h"

enum { TEXT_MAX = PK_MAXDATA - 1 };   // the text and its NUL fill at most the data area

static void textpk(Packet *p, const char *text, int code)
{
    pkfill(p, code & 0xFF, 0, text, strnlen(text, TEXT_MAX));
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
