// The parallel port's open on either system.
#include "port/port.h"
#include "startup/startup.h"

int conpar(int address)
{
    selecttxtype("lpt");
    txmeth = TX_PAR;
    return openpar(address) != 0 ? 1 : 0;
}

int initremlpt(int address)
{
    selecttxtype("lpt");
    if (openpar(address) != 0)
        return 1;
    curconnport = selectedlpt;
    return 0;
}
