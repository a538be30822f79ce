// The port chosen on the command line as one number, the port code, which the
// connection and the Target's port open take.
#include <cctype>

#include "os2/os2.h"
#include "startup/startup.h"

int portexit(const char *port)
{
    char dev[8];
    if (osdevmap(port, dev, sizeof dev) == NO_ERROR)
        return EXIT_PORT;
    char lower[8];
    snprintf(lower, sizeof lower, "%c%c%c%c", tolower((unsigned char)port[0]),
             tolower((unsigned char)port[1]), tolower((unsigned char)port[2]), port[3]);
    plotf("%s is not mapped on machine %s: link %s/dosdevices/%s to %s\n", port, osprefix(),
          osprefix(), lower, lower[0] == 'c' ? "its tty (/dev/ttyUSB0, /dev/ttyS0)" : "a cable directory");
    return EXIT_NOTMAPPED;
}

int getportcode()
{
    if (selectedlpt >= 1 && selectedlpt <= 3) {
        txmeth = TX_PAR;
        return selectedlpt;
    }
    if (selectedcom >= 1 && selectedcom <= 4) {
        txmeth = TX_COM;
        return selectedcom + 3;
    }
    return 1;
}
