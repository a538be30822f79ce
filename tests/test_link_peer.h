// A scripted peer on a pty line for the link's tests: this process runs the real
// send and receive layer on its COM1, and the test writes the peer's Packets and
// reads what the layer put on the line.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "link/link.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

namespace peer {

enum { SCALE = 50 };   // sleeps of the layer under test; serial timeouts stay real

struct pkdesc {
    int cmd = PK_ACK;
    int seq = 0;
    int seqmark = SEQMARK_SEQ;
    int parm = 0;
    std::string data;
    int datalen = -1;   // -1: the data's length
    int ackseq = 0;
};

inline pkdesc pk(int cmd, int seq, int seqmark = SEQMARK_SEQ, int parm = 0,
                 const std::string &data = "")
{
    pkdesc s;
    s.cmd = cmd;
    s.seq = seq;
    s.seqmark = seqmark;
    s.parm = parm;
    s.data = data;
    return s;
}

// The Target's connection reply as its loop start keeps it: machine type,
// compression flag and remembered-connection byte.
inline void setconreply(int machine, int compress, int autostart)
{
    memset(&conreply, 0, sizeof conreply);
    conreply.datalen = 3;
    conreply.cmd = RE_CONNECT;
    conreply.parm = 1;
    conreply.data[0] = (uint8_t)machine;
    conreply.data[1] = (uint8_t)compress;
    conreply.data[2] = (uint8_t)autostart;
}

// The bytes of one Packet as a peer would write them, CRC included.
inline std::vector<uint8_t> bytes(const pkdesc &s)
{
    Packet p{};
    p.datalen = (int16_t)(s.datalen >= 0 ? s.datalen : (int)s.data.size());
    p.cmd = (int16_t)s.cmd;
    p.parm = (int16_t)s.parm;
    p.seqnum = (uint8_t)s.seq;
    p.ackseq = (uint8_t)s.ackseq;
    p.seqmark = (int16_t)s.seqmark;
    memcpy(p.data, s.data.data(), s.data.size());
    int saved = txmeth;
    txmeth = TX_COM;
    compcrc(&p);
    txmeth = saved;
    std::vector<uint8_t> b(PK_HDRLEN + (p.datalen > 0 ? p.datalen : 0));
    pkencode(&p, b.data());
    return b;
}

// A Packet as read off the line: its header and its data bytes.
struct seen {
    Packet p;
    std::vector<uint8_t> raw;
};

// Splits what arrived at the master into Packets (by their datalen).
inline std::vector<seen> split(const std::vector<uint8_t> &b)
{
    std::vector<seen> out;
    size_t i = 0;
    while (i + PK_HDRLEN <= b.size()) {
        seen s;
        pkdecodehdr(b.data() + i, &s.p);
        size_t n = PK_HDRLEN + (s.p.datalen > 0 ? (size_t)s.p.datalen : 0);
        if (i + n > b.size())
            break;
        memcpy(s.p.data, b.data() + i + PK_HDRLEN, n - PK_HDRLEN);
        s.raw.assign(b.begin() + i, b.begin() + i + n);
        out.push_back(s);
        i += n;
    }
    return out;
}

struct line : ::testing::Test {
    hmach m;
    hpty pty;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "m", SCALE), 0);
        ASSERT_EQ(hptyopen(&pty, &m), 0);
        ASSERT_EQ(hbecome(&m), 0);
        ASSERT_EQ(osinit(), 0);
        ASSERT_EQ(getmyenv(), 0);
        initconfig();
        curmode = 1;
        speedflag = 2;
        selectedcom = 1;
        ASSERT_EQ(initanycom("COM1"), 0);
        reset();
    }
    void TearDown() override
    {
        closecom();
        hptyclose(&pty);
    }
    static void reset()
    {
        locseq = remseq = previnseq = 0;
        nextinseq = 1;
        winsize = 100;
        blastwait = 0;
        conanswer = 0;
        cutoff = CUT_NONE;
        inop = 0;
        initstats();
        mydel = 0;
        rtxcount = 0;
        xforget();   // the peer speaks the original protocol unless a test says so
    }
    void feed(const std::vector<pkdesc> &pks)
    {
        for (auto &s : pks) {
            auto b = bytes(s);
            ASSERT_EQ(hptywrite(&pty, b.data(), b.size()), 0);
        }
    }
    void feedraw(const std::vector<uint8_t> &b) { ASSERT_EQ(hptywrite(&pty, b.data(), b.size()), 0); }
    // What the layer has written so far (it writes before it returns).
    std::vector<seen> wire(int ms = 30) { return split(hptyread(&pty, 1 << 20, ms)); }
    // A sequenced Packet sent by the layer under test, taken off the line again.
    seen sendone(int cmd, const std::string &data = "")
    {
        Packet p{};
        p.datalen = (int16_t)data.size();
        p.cmd = (int16_t)cmd;
        p.seqmark = SEQMARK_SEQ;
        memcpy(p.data, data.data(), data.size());
        sendpk(&p);
        auto w = wire();
        EXPECT_EQ(w.size(), 1u);
        return w.empty() ? seen{} : w[0];
    }
};

}  // namespace peer
