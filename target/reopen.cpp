// A Target whose line went away: a network bridge (socat) ended and took its pty
// with it, or a USB adapter was pulled out. Reads of the old port bring nothing ever
// again, so the port is closed and opened again from its dosdevices entry, once a
// second, until the line is back (a new bridge links a new pty there) or the Target
// is stopped. The next Source is then met as the first one was.
#include <cstdio>

#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"
#include "target/target.h"

enum { REOPEN_EVERY_MS = 1000 };   // real time: the bridge's restart is the user's

int reopenport()
{
    char name[8];
    snprintf(name, sizeof name, "COM%d", selectedcom);
    closecom();
    plotf("%s hung up (the other end of its line went away); waiting for the line to come back\n",
          name);
    while (osstopsig() == 0) {
        if (initremcom(name) == 0) {
            char dev[256] = "";
            osdevmap(name, dev, sizeof dev);
            plotf("%s is open again (%s); waiting for the next Source\n", name, dev);
            return 0;
        }
        closecom();
        dossleep(osunscaled(REOPEN_EVERY_MS));
    }
    return 1;
}
