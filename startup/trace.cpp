// The start-up's trace (QUILLOMAT_TRACE=startup): a line at the end of every step of
// the connection and the negotiation on either end, with the waits it made, so that
// what a start costs, and where, can be read off both programs.
#include <cstdarg>
#include <cstdio>

#include "os2/os2.h"
#include "startup/startup.h"

static const char CHANNEL[] = "startup";

void tracestart(const char *format, ...)
{
    if (!ostraceon(CHANNEL))
        return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ostrace(CHANNEL, text);
}
