// The group's base directories on both systems, and the three commands by which the
// Source tells the Target where they are and learns where the Target keeps its lists.
#include <cstring>

#include "link/link.h"
#include "lists/lists.h"

char curlobase[BASELEN];
char currebase[BASELEN];
char rembasedir[BASELEN];

// resendcmd writes the answer's text back into the buffer: room for a whole Packet.
enum { CMDBUF = PK_MAXDATA + 1 };

static void sendtext(const char *text, int code)
{
    char buf[CMDBUF];
    std::snprintf(buf, sizeof buf, "%s", text);
    resendcmd(buf, code);
}

void losendbase()
{
    sendtext(currebase, LO_SENDREMBASE);
    sendtext(curlobase, LO_SENDLOCBASE);
}

void locleartemps()
{
    sendtext("", LO_CLEARTEMPS);
}

void logetrembase()
{
    char buf[CMDBUF] = "";
    // Whatever came back is kept, also the still empty text of a refused exchange;
    // a text too long to hold would name another directory once cut, so it isn't.
    resendcmd(buf, LO_GETREMBASE);
    size_t n = std::strlen(buf);
    if (n >= sizeof rembasedir)
        n = 0;
    std::memcpy(rembasedir, buf, n);
    rembasedir[n] = 0;
}
