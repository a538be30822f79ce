// Two machines joined by a simulated null-modem cable: the real program as the
// Target, this test process as the Source, speaking through the Source's own
// exchange routines. Each test runs in a process of its own, so every test gets a
// fresh pair and a fresh connection.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "blast/blast.h"
#include "harness/harness.h"
#include "link/link.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"
#include "target/target.h"
#include "common/records.h"
#include "transfer/transfer.h"

enum {
    T_SCALE = 10,          // time factor of both machines
    T_BAUD = 460800,       // the cable's line rate; the programs run at HI
    T_WAIT = 20000,        // ms for a console line of the Target
};

struct tpair {
    hmach tm, sm;          // Target, Source
    hproc *tgt = nullptr;  // the Target program
    hproc *cable = nullptr;
};

// Host paths of the Target's and the Source's drive C:.
inline std::string tpath(const tpair &p, const std::string &rel) { return p.tm.drivec + "/" + rel; }
inline std::string spath(const tpair &p, const std::string &rel) { return p.sm.drivec + "/" + rel; }

inline void hostput(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::string hostget(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool hostexists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Bytes that neither compress nor repeat: a chunk written twice or out of order
// shows.
inline std::string noise(size_t n, unsigned seed = 1)
{
    std::string s(n, 0);
    uint32_t x = seed;
    for (auto &c : s) {
        x = x * 1664525u + 1013904223u;
        c = (char)(x >> 24);
    }
    return s;
}

// The group parameters both sides use: 128-byte pieces (chunks of 2560 bytes) keep
// multi-chunk files small on a slow line.
inline void tparms(int pktsize, int docompress)
{
    memset(&tsendparms, 0, sizeof tsendparms);
    tsendparms.pktsize = pktsize;
    tsendparms.docompress = docompress;
    tsendparms.turbomode = 1;
}

// One command and its answer, through the Source's exchange.
inline Packet tcmd(int cmd, int parm, const void *data, int len)
{
    Packet pk;
    loxchg(&pk, cmd, parm, data, len);
    return pk;
}

inline Packet tpathcmd(int cmd, const std::string &path, int parm = 1)
{
    Packet pk;
    loxchgpath(&pk, cmd, parm, path.c_str());
    return pk;
}

// Sends the group parameters as the Source's preparation does.
inline Packet tsendparms_()
{
    uint8_t rec[TSP_BYTES];
    tspencode(&tsendparms, rec);
    return tcmd(LO_SENDREMPARMS, 0, rec, TSP_BYTES);
}

// Fresh machines, the cable, the Target started and connected to this process.
// prep runs on the fresh machines before the Target starts (drive maps are read at
// start). This process plays a Source that speaks the original protocol, unless
// noext is 0: then it is a Source of ours without the framed transport (it plays the
// original frames itself, withholding pieces as a lossy line would). Fails the test
// when anything is off.
inline bool tstart(tpair &p, void (*prep)(tpair &) = nullptr, int noext = 1)
{
    if (hmachine(&p.tm, "target", T_SCALE) || hmachine(&p.sm, "source", T_SCALE))
        return false;
    if (prep)
        prep(p);
    p.cable = hserial(&p.sm, &p.tm, T_BAUD);
    if (!p.cable)
        return false;
    p.tgt = hstart("quillomat", {"T", "COM1", "HI"}, &p.tm);
    if (!p.tgt)
        return false;
    if (hbecome(&p.sm) != 0 || osinit() != NO_ERROR) {
        ADD_FAILURE() << "this process can't become the Source machine";
        return false;
    }
    curmode = 1;
    speedflag = 2;
    initconfig();
    myconfig.autoconnect = 0;
    myconfig.noext = noext;
    myconfig.xoff = XF_LINKX;
    strcpy(basedir, "C:\\");
    if (initanycom("COM1") != 0) {
        ADD_FAILURE() << "the Source's COM1 does not open";
        return false;
    }
    connected = 1;
    doloconncom();
    if (hwaitline(p.tgt, "Connected", T_WAIT) < 0) {
        ADD_FAILURE() << "the Target did not connect:\n" << hout(p.tgt) << herr(p.tgt);
        return false;
    }
    tparms(1, 0);
    Packet a = tsendparms_();
    EXPECT_EQ(a.cmd, PK_ACK);
    return a.cmd == PK_ACK;
}

// Writes the Source-side file and opens it as the file to send.
inline void topensend(const tpair &p, const std::string &bytes)
{
    hostput(spath(p, "SEND.BIN"), bytes);
    sendfile = osfopen("C:\\SEND.BIN", "rb");
    ASSERT_NE(sendfile, nullptr);
}

// The Target's console so far, for failure messages.
inline std::string tconsole(const tpair &p)
{
    return "Target console:\n" + hout(p.tgt) + herr(p.tgt);
}

// ---- blast chunks sent by this process ----

// Numbers a piece and keeps it in the ring as the send layer does, without writing
// it: the piece is lost on the way until the Target asks for it.
inline void withhold(Packet *pk)
{
    bumpseq(pk);
    pk->seqnum = (uint8_t)locseq;
    pk->ackseq = (uint8_t)previnseq;
    pk->crc = 0;
    compcrc(pk);
    pkencode(pk, bpacket[locseq]);
}

// Sends the pieces of the loaded chunk; those whose index is in lost are withheld.
inline void sendpieces(const std::vector<int> &lost)
{
    Packet pk;
    for (int i = 0;; i++) {
        int r = getabuf(&pk);
        pk.cmd = LO_BLASTPKT;
        pk.parm = pk.datalen;
        pk.seqmark = (int16_t)locseq;
        if (std::find(lost.begin(), lost.end(), i) != lost.end())
            withhold(&pk);
        else
            sendpk(&pk);
        if (r == 5)
            break;
    }
}

// Streams the loaded chunk whole and ends it, with a wrong sum when badsum: the
// verdict as getackack gives it (0 accepted).
inline int sendchunk(int badsum = 0)
{
    int startseq = locseq;
    sendpieces({});
    uint32_t sum = tchunkchk;
    if (badsum)
        tchunkchk = sum ^ 1;
    int verdict = getackack(startseq, locseq);
    tchunkchk = sum;
    return verdict;
}

// A test with a running Target; its console is printed when the test fails. A
// fixture that adds to SetUp calls this one first and stops on HasFatalFailure().
class withtarget : public ::testing::Test {
protected:
    tpair p;
    void SetUp() override { ASSERT_TRUE(tstart(p)) << tconsole(p); }
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s", tconsole(p).c_str());
    }
};
