// Connection Packets: written once, read once, never numbered or kept in the ring.
// And the state the connection leaves for the rest of the run.
#include "link/link.h"
#include "os2/os2.h"
#include "startup/startup.h"

int mydel;
int hisdel;
int remmachinetype;
int remcompressflag;
int doanautoflag;
int locautostart;
int remautostart;
int curconnport;
char recwpath[PK_MAXDATA + 1];
Packet conreply;
int conanswer;

int sendconn(Packet *p)
{
    p->crc = 0;
    compcrc(p);
    return linkput(p);
}

int rcvconn(Packet *p)
{
    if (linkget(p) != 0) {
        if (txmeth == TX_COM)
            dossleep(CONN_EMPTY_MS);
        return 1;
    }
    if (chkcrc(p) == 0)
        return 0;
    linkresync();
    return 1;
}
