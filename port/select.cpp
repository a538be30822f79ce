// The link selector every open routine calls first.
#include <cstring>

#include "port/port.h"
#include "startup/startup.h"

int selecttxtype(const char *name)
{
    if (strcmp(name, "queue") == 0)
        txmeth = TX_QUEUE;
    else if (strcmp(name, "lpt") == 0)
        txmeth = TX_PAR;
    else if (strcmp(name, "com") == 0)
        txmeth = TX_COM;
    else
        return 1;
    return 0;
}
