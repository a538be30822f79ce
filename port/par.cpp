// The parallel-port driver QMPAR$: calibrated, opened and told its timing and its
// port, then handed whole Packets by plain writes and reads. The driver keeps
// Packet boundaries and its own integrity, so no CRC travels on this link.
#include <cstdio>
#include <cstring>

#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

enum {
    PAR_OPENFLAGS = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
    PAR_OPENMODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE,   // 0x42
};

int parhand = -1;
const int lptaddr[3] = {888, 632, 956};

static void saylptfailed()
{
    if (curmode != MODE_TARGET)
        return;
    plotf("Open of LPT failed.\n");
    plotf("Open of LPT failed.\nInstall QMPAR.SYS and PRINT0X.SYS.\n");
}

static void dropdevice()
{
    dosclose(parhand);
    parhand = -1;
}

void partiming()
{
    setackmode(inittmrout, inittmrin, initrloop, initsloop);
    setdel(initoutdel);
    mydel = initoutdel;
    stats.lowdel = (unsigned)initoutdel;
    stats.highdel = (unsigned)(2 * initoutdel + 3);
    stats.sentcnt = 0;
}

int openpar(int address)
{
    (void)address;   // the port is chosen by selectedlpt (control write 2009)
    plotinfo("Opening Parallel Port Device Driver\n");
    tracestart("calibration: begins");
    timeoneagain();
    tracestart("calibration: ends, %d rounds to the half second, output delay %d", msdelcnt, initoutdel);
    int h = -1;
    if (dosopen("QMPAR$", &h, PAR_OPENFLAGS, PAR_OPENMODE) != NO_ERROR) {
        plotf("Open of Parallel Port Device Driver failed!!\n\n");
        saylptfailed();
        return 1;
    }
    parhand = h;
    partiming();
    reopenit();
    uint8_t rec[PAR_STATBYTES];
    getdrvstats(rec);
    if (chkbadlpt(rec)) {
        if (curmode == MODE_TARGET)
            plotf("Open of LPT failed; Port not found\n");
        dropdevice();
        return 1;
    }
    // Said once the port is found and ready, not before a line that says it is not.
    if (get16(rec + PAR_STATREADY1) == PAR_READY && get16(rec + PAR_STATREADY2) == PAR_READY) {
        plotinfo("open parport OK\n");
        return 0;
    }
    saylptfailed();
    dropdevice();
    return 1;
}

int putpar(const Packet *p)
{
    uint8_t out[PK_HDRLEN + PK_RCVDATA];
    int n = pkencode(p, out);
    size_t put = 0;
    int rc = doswrite(parhand, out, (size_t)n, &put);
    return (rc != NO_ERROR || put < PK_HDRLEN) ? 1 : 0;
}

int getpar(Packet *p)
{
    uint8_t in[PAR_MAXREAD];
    memset(in, 0, PK_HDRLEN);
    size_t got = 0;
    int rc = dosread(parhand, in, sizeof in, &got);
    if (got > sizeof in)
        got = 0;
    pkdecodehdr(in, p);
    size_t have = got > PK_HDRLEN ? got - PK_HDRLEN : 0;
    memcpy(p->data, in + PK_HDRLEN, have);
    // A short Packet leaves no bytes of an earlier one behind its data.
    int want = p->datalen < 0 ? 0 : (p->datalen > PK_RCVDATA ? (int)PK_RCVDATA : (int)p->datalen);
    if ((size_t)want > have)
        memset(p->data + have, 0, (size_t)want - have);
    (void)rc;   // a read that failed has delivered nothing
    return got >= PAR_MINREAD ? 0 : 1;
}

void closepar()
{
    connected = 1;
    if (parhand >= 0)
        dosclose(parhand);
    parhand = -1;
}
