// The Target's remembered connection, saved once it is connected.
#include "link/link.h"
#include "startup/startup.h"

void consetconfig()
{
    if (remautostart == 1 || locautostart == 1) {
        myconfig.autoconnect = 1;
        myconfig.remdel = mydel;
        myconfig.connport = curconnport;
        setconfig();
    } else if (locautostart == 0) {
        // The Source did not ask for it: forget the remembered connection.
        myconfig.remdel = 0;
        myconfig.connport = 0;
        myconfig.autoconnect = 0;
        setconfig();
    }
}
