// The serial port's open on either system.
#include <cstdio>

#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

// Selects the serial link before opening the port, and turns a failed open into a message.
int initanycom(const char *name)
{
    selecttxtype("com");
    if (opencom(name) != 0) {
        // opencom can fail after setting xhand, leaving the handle open.
        closecom();
        return 1;
    }
    return 0;
}

void saycomwhy(const char *name)
{
    // "COM2" passes 2.
    const char *why = oscomfailure(name[3] - '0');
    if (*why)
        plotf("%s\n", why);
}

int initremcom(const char *name)
{
    selecttxtype("com");
    if (opencom(name) != 0)
        return 1;
    curconnport = speedflag;
    return 0;
}
