// The Source's connect thread: the port, the connection request, on the parallel
// link the speed probes and the delay exchange, then the Target's current
// directory and the remembered connection. The main thread waits on negoended.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/link.h"
#include "link/lx.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    GENCMD_STACK = 163840,      // bytes, as the connect thread always had
    GENCMD_ARG = 2,
    REPLY_BYTES = 3,            // machine type, compression, remembered connection
    WIN_SMALL = 10,
    WIN_NORMAL = 100,
    WAITSAY_FIRST_MS = 5000,    // asking this long without a reply is worth a word
    WAITSAY_EVERY_MS = 30000,   // and again this often
};

// The main thread may start the transfer: the link is the transfer thread's from now.
static void negodone()
{
    negoended = 0;
    dosposteventsem(hevnego);
}

// Nothing can be sent without the port: say so once and end, rather than leave the
// main thread waiting for a negotiation that never starts.
[[noreturn]] static void portfailed(const char *port)
{
    plotf("The transfer can't start: %s could not be opened (no such port on this "
          "machine, or another program holds it)\n", port);
    if (strncmp(port, "COM", 3) == 0)
        saycomwhy(port);
    int status = portexit(port);
    fflush(nullptr);
    std::_Exit(status);
}

// 1 when the configuration holds a complete remembered connection.
static int remembered()
{
    const config &c = myconfig;
    if (c.autoconnect != 1 || c.connport == 0)
        return 0;
    return (c.connport < 4 && c.locdel != 0) || c.connport > 4;
}

// The Source asks without a time limit; a user who sees nothing happen learns which
// device it is asking on, and that nobody answers there yet.
static void saywaiting()
{
    char port[8], dev[256];
    if (txmeth == TX_PAR)
        snprintf(port, sizeof port, "LPT%d", selectedlpt);
    else
        snprintf(port, sizeof port, "COM%d", selectedcom);
    if (osdevmap(port, dev, sizeof dev) != NO_ERROR)
        snprintf(dev, sizeof dev, "not mapped");
    if (!quiet)
        fprintf(stderr, "Waiting for the Target on %s (%s) ...\n", port, dev);
}

int peercompresses()
{
    return remmachinetype != MACHINE_OLD && remcompressflag != CMPFLAG_NONE;
}

int doloconncom()
{
    if (connected == 0)
        return 0;
    int flag = remembered();
    Packet rq, rp;
    uint32_t start = dosmscount(), say = WAITSAY_FIRST_MS;
    int asked = 0;
    while (connected == 1) {
        stopcheck();
        if (dosmscount() - start >= say) {
            saywaiting();
            say += WAITSAY_EVERY_MS;
        }
        uint8_t d[2] = {MACHINE_OLD, (uint8_t)flag};
        pkfill(&rq, LO_CONNECT, 0, d, sizeof d);
        rq.seqnum = rq.ackseq = 0;
        xmark(&rq);
        asked++;
        if (sendconn(&rq) != 0) {
            dossleep(REQ_RETRY_MS);
            continue;
        }
        dossleep(REQ_WAIT_MS);
        // A reply too short for its three bytes is no reply: what lies behind its
        // data was never sent, and taken for the peer's it could pick the wrong
        // window or switch compression off for good.
        if (rcvconn(&rp) != 0 || rp.cmd != RE_CONNECT || rp.datalen < REPLY_BYTES)
            continue;
        dosentercritsec();
        connected = 0;
        dosexitcritsec();
        xtake(&rp);
        xsay();
        tracestart("connection: the reply to request %d, %s", asked, xpeername());
        remmachinetype = rp.data[0];
        remcompressflag = rp.data[1];
        if (rp.data[1] == CMPFLAG_OFF) {
            myconfig.docompress = 0;
            setconfig();
        }
        doanautoflag = (rp.data[2] == 1 && flag == 1) ? 1 : 0;
        if (doanautoflag == 1 && txmeth == TX_PAR) {
            mydel = myconfig.locdel;
            setdel(mydel);
        }
        winsize = remmachinetype == MACHINE_OLD ? WIN_SMALL : WIN_NORMAL;
        locseq = 0;
        previnseq = 0;
        nextinseq = 1;
    }
    return 0;
}

// From the first sequenced Packet on, two programs of ours talk through the transport.
static void startlx()
{
    if (xhas(XF_LINKX))
        lxstart(xsession);
}

static void genlpt(int n)
{
    doloconncom();
    doalocnego();
    startlx();
    mynegores();
    getremstartdir();
    tracestart("Target directory: %s", recwpath);
    curconnport = n;
    if (myconfig.autoconnect == 1) {
        myconfig.connport = n;
        myconfig.locdel = mydel;
    }
    setconfig();
}

static void gencom(int n)
{
    char name[8];
    snprintf(name, sizeof name, "COM%d", n);
    if (initanycom(name) != 0) {
        plotf("Open of %s failed\n", name);
        portfailed(name);
    }
    doloconncom();
    startlx();
    int r = getremstartdir();
    tracestart("Target directory: %s", recwpath);
    if (r != 0) {
        plotf("Connect of %s failed\n", name);
        return;
    }
    connected = 0;
    curconnport = speedflag + 3 + n;
    if (myconfig.autoconnect == 1) {
        myconfig.locdel = 0;
        myconfig.connport = speedflag + 10 * n;
        setconfig();
    }
}

void GenCmd(unsigned long arg)
{
    (void)arg;
    int code = whichconto;
    if (code >= 1 && code <= 3)
        genlpt(code);
    else if (code >= 4 && code <= 7)
        gencom(code - 3);
    // Only now is the link free for the transfer thread: the Target's directory
    // is asked on the same link, and two threads must never share it.
    tracestart("connected: the transfer may begin");
    negodone();
}

int thrgencmd(int portcode)
{
    if (portcode >= 1 && portcode <= 3 && conpar(lptaddr[portcode - 1]) != 0) {
        char name[8];
        snprintf(name, sizeof name, "LPT%d", portcode);
        portfailed(name);
    }
    whichconto = portcode;
    unsigned long tid = 0;
    return doscreatethread(&tid, GenCmd, GENCMD_ARG, GENCMD_STACK) == NO_ERROR ? 0 : 1;
}
