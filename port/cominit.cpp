// The serial port's open on either system.
#include "port/port.h"
#include "startup/startup.h"

int initanycom(const char *name)
{
    selecttxtype("com");
    if (opencom(name) != 0) {
        closecom();
        return 1;
    }
    return 0;
}

int initremcom(const char *name)
{
    selecttxtype("com");
    if (opencom(name) != 0)
        return 1;
    curconnport = speedflag;
    return 0;
}
