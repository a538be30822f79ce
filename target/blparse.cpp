// The commands a Target serves while the Source has paused a blast.
#include "blast/blast.h"
#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"

static Packet bpk;

int blrestartit()
{
    return reempty(PK_ACK, 0) == 1 ? 1 : 0;
}

void blparse()
{
    for (;;) {
        dossleep(1);
        if (rcvpk(&bpk) != 0)
            return;   // let go: the blast receive ends as well
        char *data = (char *)bpk.data;
        switch (bpk.cmd & 0xFF) {
        case LO_BLASTRESUME:
            blrestartit();
            return;
        case LO_CD:
            recd(data);
            saypath("New current directory is ", locwpath);
            break;
        case LO_DIRLIST:
            redirlist();
            break;
        case LO_DRIVE:
            redrive(data);
            break;
        case LO_DELFILE:
            redelfile(data);
            saypath("Deleting file ", data);
            break;
        case LO_SENDEASTART:
            reeastart(&bpk);
            break;
        case LO_SENDEADATA:
            reeadata(&bpk);
            break;
        case LO_MKDIR:
            takepath(curfilepath, CURPATH, data);
            remkdir(data);
            break;
        case LO_RMDIR:
            saypath("Removing directory ", data);
            rermdir(data);
            break;
        case LO_CWD:
            recwd();
            saypath("Current directory is ", locwpath);
            break;
        case LO_RCVEASTART:
            resendeastart(data);
            break;
        case LO_RCVEADATA:
            resendeadata();
            break;
        default:
            sayline("Received unknown command");
            break;
        }
    }
}
