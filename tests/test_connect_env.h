// A real Target program and this test process as its Source, over the simulated
// null-modem cable or the virtual parallel cable. The Source side runs the real
// connect thread and command exchange of the link layer.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "harness/harness.h"
#include "link/link.h"
#include "link/lx.h"
#include "link/lx.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

namespace rig {

enum {
    LINE_MS = 30000,       // a console line of the Target, at most
    CONNECT_MS = 120000,   // a connection (with the parallel probes), at most
    BAUD_HI = 57600, BAUD_MED = 19200, BAUD_LOW = 9600,
    PORT_LPT1 = 1, PORT_COM1 = 4,
    CDDIRS = 10,           // directories D0..D9 the numbered commands move between
};

struct pair {
    hmach src, tgt;
    hproc *cable = nullptr;
    hproc *target = nullptr;
    std::string pardir;
};

inline void machines(pair *p, int scale)
{
    ASSERT_EQ(hmachine(&p->src, "src", scale), 0);
    ASSERT_EQ(hmachine(&p->tgt, "tgt", scale), 0);
    for (int i = 0; i < CDDIRS; i++)
        std::filesystem::create_directories(p->tgt.drivec + "/D" + std::to_string(i));
}

// This process becomes the Source machine, configured from its QUILLMAT.CFG (or the
// defaults), with the port and speed of a command line.
inline void becomesource(pair *p, int lpt, int com, int speed)
{
    ASSERT_EQ(hbecome(&p->src), 0);
    ASSERT_EQ(osinit(), 0);
    ASSERT_EQ(getmyenv(), 0);
    initstats();
    myconfig.connport = 0;   // as in a fresh process: the defaults keep it
    getconfig();
    curmode = 1;
    selectedlpt = lpt;
    selectedcom = com;
    speedflag = speed;
    txmeth = lpt ? TX_PAR : TX_COM;
    connected = 1;
    negoended = 1;
    rtxcount = 0;
}

// Runs the connect thread and waits for it to hand the link over. 0, or 1 on timeout.
inline int connect(int portcode, int ms = CONNECT_MS)
{
    negoended = 1;
    connected = 1;
    if (thrgencmd(portcode) != 0)
        return 1;
    for (int waited = 0; negoended == 1; waited += 20) {
        if (waited > ms)
            return 1;
        usleep(20000);
    }
    return 0;
}

// The port closed, and the transport of a connection between two programs of ours
// stopped, so that the next connection of this process starts from the original
// protocol's frames.
inline void closesource()
{
    if (lxon)
        lxstop();
    if (txmeth == TX_PAR)
        closepar();
    else
        closecom();
}

inline hproc *target(pair *p, const std::vector<std::string> &args)
{
    p->target = hstart("quillomat", args, &p->tgt);
    return p->target;
}

// Waits until the program on the other side holds the tty behind m's com1 (its
// open has happened), so that nothing this side sends is flushed by that open.
inline int waitheld(const hmach &m, int ms = LINE_MS)
{
    char real[4096];
    std::string link = m.prefix + "/dosdevices/com1";
    for (int waited = 0; waited <= ms; waited += 20) {
        ssize_t n = readlink(link.c_str(), real, sizeof real - 1);
        if (n > 0) {
            real[n] = 0;
            int fd = open(real, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                int r = flock(fd, LOCK_EX | LOCK_NB);
                int busy = r != 0 && errno == EWOULDBLOCK;
                if (r == 0)
                    flock(fd, LOCK_UN);
                close(fd);
                if (busy)
                    return 0;
            }
        }
        usleep(20000);
    }
    return 1;
}

// n numbered command exchanges: LO_CD into D(i mod 10), each answer the Target's
// new directory. The index of the first exchange that failed, or -1.
inline int cdloop(int n, std::string *why)
{
    for (int i = 0; i < n; i++) {
        char want[32], text[PK_MAXDATA + 1];
        snprintf(want, sizeof want, "C:\\D%d", i % CDDIRS);
        strcpy(text, want);
        int r = resendcmd(text, LO_CD);
        if (r != PK_ACK || strcmp(text, want) != 0) {
            *why = "exchange " + std::to_string(i) + ": result " + std::to_string(r) +
                   ", answer \"" + text + "\", expected \"" + want + "\"";
            return i;
        }
    }
    return -1;
}

// Waits until the Target has written n lines holding text, then reports how many
// it wrote in all (more than n means a command was served twice).
inline int waitcount(hproc *t, const char *text, int n, int ms = LINE_MS)
{
    for (int waited = 0; waited <= ms && hcount(t, text) < n; waited += 20)
        usleep(20000);
    return hcount(t, text);
}

// The Source machine's QUILLMAT.CFG field, or -1.
inline int cfgfield(const hmach &m, int field)
{
    int32_t f[HCFG_FIELDS];
    return hcfgread(m.drivec, f) < 0 ? -1 : f[field];
}

// ---- the thousand-exchange run ----

enum { SOAKSCALE = 50, MANY = 1000 };

struct soakcase {
    const char *name;
    int parallel;
    std::vector<std::string> faults;   // qmcable's options (seeded)
    int clean;   // 1: no retransmission may be needed; 0: the faults must show
};

inline void PrintTo(const soakcase &c, std::ostream *os)
{
    *os << c.name;
}

// MANY numbered exchanges: every answer the one for its command, every command
// served exactly once.
inline void soakrun(const soakcase &c)
{
    pair p;
    machines(&p, SOAKSCALE);
    if (c.parallel) {
        p.pardir = hparallel(&p.src, &p.tgt, c.faults);
        ASSERT_FALSE(p.pardir.empty());
        ASSERT_TRUE(target(&p, {"T", "LPT1"}));
        becomesource(&p, 1, 0, 0);
        ASSERT_EQ(connect(PORT_LPT1), 0) << hout(p.target);
    } else {
        ASSERT_TRUE(p.cable = hserial(&p.src, &p.tgt, BAUD_HI, c.faults));
        ASSERT_TRUE(target(&p, {"T", "COM1", "HI"}));
        becomesource(&p, 0, 1, 2);
        ASSERT_EQ(connect(PORT_COM1), 0) << hout(p.target);
    }
    ASSERT_STREQ(recwpath, "C:\\") << hout(p.target);
    std::string why;
    EXPECT_EQ(cdloop(MANY, &why), -1) << why << "\nfaults: " << testing::PrintToString(c.faults);
    EXPECT_EQ(waitcount(p.target, "New current directory is C:\\D", MANY), MANY);
    // Sent again: whole Packets on the original frames, bytes through the transport.
    unsigned long again = rtxcount + lxresent;
    if (c.clean)
        EXPECT_EQ(again, 0u);
    else
        EXPECT_GT(again, 0u);   // the faults did reach the exchange
    closesource();
}

}  // namespace rig
