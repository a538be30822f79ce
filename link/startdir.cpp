// The Target's current directory, asked once connected, and the link test Packet.
#include <cstdio>
#include <cstring>

#include "link/link.h"

// Keeps recwpath filled: a "Not Connected" text stands there until LO_CWD is acknowledged, and
// another replaces an empty answer, which still returns 0.
int getremstartdir()
{
    snprintf(recwpath, sizeof recwpath, "%s", "Not Connected (init)");
    char text[PK_MAXDATA + 1] = "";
    int r = resendcmd(text, LO_CWD);
    if (r == PK_ACK)
        snprintf(recwpath, sizeof recwpath, "%s", text);
    else
        snprintf(recwpath, sizeof recwpath, "%s", "Not Connected (no ack)");
    if (recwpath[0] == 0)
        snprintf(recwpath, sizeof recwpath, "%s", "Not Connected (strlen == 0)");
    return r == PK_ACK ? 0 : 1;
}

int sendtest(const char *text)
{
    Packet p;
    // A text of PK_MAXDATA bytes or more is cut to PK_MAXDATA - 1.
    pkfill(&p, LO_SENDTEST, 0, text, strnlen(text, PK_MAXDATA - 1));
    return sendpk(&p);
}
