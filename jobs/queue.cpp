// The group queue: each job writes its group file into the next slot, with the
// options the group carries. The slots are written on the main thread before the
// transfer threads start, so the feeder thread sees them complete.
#include <cstring>

#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"

char lbufarr[QSLOTS][QNAMELEN];
int inlbuf;
int outlbuf;
int lbcopytype[QSLOTS];
int lbcopyeas[QSLOTS];
int lbcopysubdirs[QSLOTS];
int lbidletime[QSLOTS];
int lbdocompress[QSLOTS];
int lbpktsize[QSLOTS];
int lbautoretry[QSLOTS];
int lbdoaverify[QSLOTS];
int lbturbomode[QSLOTS];

int openliststrm()
{
    int slot = inlbuf;
    char name[16];
    std::snprintf(name, sizeof name, "ZQLIST%d.DAT", slot);
    char path[PATHBUF + sizeof name];
    basefile(path, sizeof path, name);
    liststrm = nullptr;
    if (std::strlen(path) >= QNAMELEN) {
        // A name the slot can't hold would be cut and name another file.
        lbufarr[slot][0] = 0;
        std::fprintf(stderr, "openliststrm: group file name too long: %s\n", path);
    } else {
        std::memcpy(lbufarr[slot], path, std::strlen(path) + 1);
    }
    lbcopytype[slot] = myconfig.copytype;
    lbcopyeas[slot] = remmachinetype == MACHINE_TARGET ? 0 : myconfig.copyeas;
    lbcopysubdirs[slot] = myconfig.copysubdirs;
    lbidletime[slot] = myconfig.idletime;
    // Both values are still 0 before the connection; the transfer engine applies the
    // same rule again when it loads the group.
    lbdocompress[slot] = peercompresses() ? myconfig.docompress : 0;
    lbpktsize[slot] = myconfig.pktsize;
    lbautoretry[slot] = myconfig.autoretry;
    lbdoaverify[slot] = myconfig.doaverify;
    lbturbomode[slot] = myconfig.turbomode;
    if (lbufarr[slot][0])
        liststrm = osfown(lbufarr[slot], "w+");
    return liststrm ? 0 : 1;
}

void closeliststrm()
{
    if (liststrm)
        std::fclose(liststrm);
    liststrm = nullptr;
    inlbuf = (inlbuf + 1) % QSLOTS;
}
