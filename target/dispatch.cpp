// The Target loop's dispatcher: one received command, its handler, and the console
// lines the loop writes around it.
#include <cstring>

#include "startup/startup.h"
#include "target/target.h"

static void renegores(const Packet *pk)
{
    rehisnego(get16(pk->data));
    if (myconfig.autoconnect == 1) {
        myconfig.remdel = mydel;
        myconfig.connport = curconnport;
        setconfig();
    }
}

int dispatch(Packet *pk)
{
    char *data = (char *)pk->data;
    switch (pk->cmd & 0xFF) {
    case LO_CWD:
        recwd();
        saypath("Current directory is ", locwpath);
        return 1;
    case LO_NEGORES:
        renegores(pk);
        return 1;
    case LO_GOBLAST:
        regoblast();
        return 1;
    case LO_SENDTEST:
        sendtest("remote sending junk and stuff");
        return 1;
    case LO_CONNECT:
    case RE_CONNECT:
        return 1;
    default:
        (void)data;
        plotnott("Received unknown command");
        return 1;
    }
}
