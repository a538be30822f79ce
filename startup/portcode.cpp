// The port chosen on the command line as one number, the port code, which the
// connection and the Target's port open take.
#include "startup/startup.h"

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
