// The parallel-port driver interface: the calibration's results, the open with its
// status checks and messages, and whole Packets through the virtual driver. The
// test holds the other end of the cable itself, through a second device handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness/harness.h"
#include "lptpeer.h"
#include "link/link.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

namespace {

// Runs the parallel-port code over a virtual cable between two machines. The fixture builds and
// wires both, becomes m and then initialises the OS layer, so openpar works from m's side, while
// lptpeer gives a test its own handle for the far end. The link settings are globals, so SetUp
// assigns them again before each fixture test, and TearDown closes the port even when a test stops
// early. The calibration and chkbadlpt tests need no device and run without the fixture.
struct parport : ::testing::Test {
    hmach m, peer;
    std::string cable;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "m"), 0);
        ASSERT_EQ(hmachine(&peer, "peer"), 0);
        cable = hparallel(&m, &peer);
        ASSERT_FALSE(cable.empty());
        ASSERT_EQ(hbecome(&m), 0);
        ASSERT_EQ(osinit(), 0);
        txmeth = TX_PAR;
        selectedlpt = 1;
        curmode = 2;
    }
    void TearDown() override { closepar(); }
};

TEST(calibration, resultsfollowfromthecount)
{
    timeoneagain();
    EXPECT_GE(msdelcnt, 0);
    EXPECT_LE(msdelcnt, CALIB_ROUNDS / 2);
    EXPECT_EQ(initrloop, msdelcnt);
    EXPECT_EQ(initsloop, msdelcnt);
    EXPECT_EQ(inittmrout, 5);
    EXPECT_EQ(inittmrin, 3);
    // The output delay is a twentieth of the count, held within 1 to 500: a count of 19 gives 0
    // and is raised to 1, 400 gives 20, and 10020 gives 501 and is cut to 500.
    int want = msdelcnt / 20;
    want = want < 1 ? 1 : (want > 500 ? 500 : want);
    EXPECT_EQ(initoutdel, want);
}

TEST(chkbadlpt, looksatthewordoftheselectedport)
{
    // Each port has a 16-bit word in the status record, LPT1 at offset 8 and LPT3 at 12. Any
    // nonzero value means present, hence both 1 and 7; LPT2 is bad because its word stays zero.
    uint8_t rec[PAR_STATBYTES] = {};
    put16(rec + 8, 1);   // LPT1 present
    put16(rec + 12, 7);  // LPT3 present
    struct { int lpt, bad; } cases[] = {{1, 0}, {2, 1}, {3, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.lpt);
        selectedlpt = c.lpt;
        EXPECT_EQ(chkbadlpt(rec), c.bad);
    }
}

TEST_F(parport, openreadiesthedeviceandsetstheflowbounds)
{
    testing::internal::CaptureStdout();
    int rc = openpar(888);
    // Taken before the assertion, so the capture has ended and the text can be shown if the open
    // failed.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "Opening Parallel Port Device Driver\nopen parport OK\n");
    EXPECT_GE(parhand, 0);
    EXPECT_EQ(mydel, initoutdel);
    EXPECT_EQ(stats.lowdel, (unsigned)initoutdel);
    // The bounds follow from the calibrated delay: 20 gives a low of 20 and a high of 43.
    EXPECT_EQ(stats.highdel, (unsigned)(2 * initoutdel + 3));
    EXPECT_EQ(stats.sentcnt, 0u);
    uint8_t rec[PAR_STATBYTES];
    EXPECT_EQ(getdrvstats(rec), 0);
    EXPECT_EQ(get16(rec + 2), 2);
    EXPECT_EQ(get16(rec + 4), 2);
    EXPECT_NE(get16(rec + 8), 0);
    closepar();
    EXPECT_EQ(parhand, -1);
    EXPECT_EQ(connected, 1);
}

TEST_F(parport, aportthedriverdoesnotknowisrefused)
{
    selectedlpt = 2;   // no lpt2 on this machine
    struct { int mode; const char *out; } cases[] = {
        {2, "Opening Parallel Port Device Driver\nOpen of LPT failed; Port not found\n"},
        {1, "Opening Parallel Port Device Driver\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        curmode = c.mode;
        testing::internal::CaptureStdout();
        EXPECT_EQ(openpar(632), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(parhand, -1);
    }
}

TEST_F(parport, acablewithbothendstakenisnotready)
{
    int a = lptpeer(1), b = lptpeer(1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(openpar(888), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Opening Parallel Port Device Driver\nOpen of LPT failed.\n"
              "Open of LPT failed.\nInstall QMPAR.SYS and PRINT0X.SYS.\n");
    EXPECT_EQ(parhand, -1);
    dosclose(a);
    dosclose(b);
}

TEST_F(parport, packetscrossonebyoneandshortonesarenothing)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(openpar(888), 0);
    testing::internal::GetCapturedStdout();
    int h = lptpeer(1);
    ASSERT_GE(h, 0);

    Packet p{};
    p.datalen = 3;
    p.cmd = LO_CWD;
    p.parm = 1;
    p.seqnum = 42;
    p.ackseq = 41;
    p.seqmark = SEQMARK_SEQ;
    memcpy(p.data, "abc", 3);
    ASSERT_EQ(putpar(&p), 0);
    uint8_t in[PAR_MAXREAD];
    size_t got = 0;
    ASSERT_EQ(dosread(h, in, sizeof in, &got), 0);
    // One read returns one Packet: 12 header bytes and 3 of data.
    ASSERT_EQ(got, 15u);
    Packet q;
    pkdecodehdr(in, &q);
    EXPECT_EQ(q.cmd, LO_CWD);
    EXPECT_EQ(q.seqnum, 42);
    // putpar adds no CRC; the zero in p arrives unchanged.
    EXPECT_EQ(q.crc, 0);
    EXPECT_EQ(memcmp(in + 12, "abc", 3), 0);

    // From the peer: a whole Packet, one of 11 bytes (a Packet still, its last
    // header byte cleared), one of 10 (nothing), and one that announces more data
    // than it carries (no stale bytes behind what came).
    struct { size_t len; int rc; } cases[] = {{15, 0}, {11, 0}, {10, 1}, {13, 0}};
    uint8_t out[15];
    Packet r;
    // A nonzero fill, so bytes that getpar fails to set can't pass for cleared ones.
    memset(&r, 0x5A, sizeof r);
    for (auto &c : cases) {
        SCOPED_TRACE(c.len);
        pkencode(&p, out);
        // Overwrites seqmark, the last header field, with two nonzero bytes. Cut at 11 bytes, only
        // the low one arrives and the mark reads 0x007F.
        put16(out + 10, 0x7F7F);
        size_t put = 0;
        ASSERT_EQ(doswrite(h, out, c.len, &put), 0);
        EXPECT_EQ(getpar(&r), c.rc);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(r.datalen, 3);
        EXPECT_EQ(r.seqnum, 42);
        EXPECT_EQ(r.seqmark, c.len == 11 ? 0x007F : 0x7F7F);
        // Data bytes that really came: 3 of 15, 1 of 13, none of 11. The test on 12 keeps the
        // unsigned subtraction from wrapping.
        size_t have = c.len > 12 ? c.len - 12 : 0;
        for (size_t i = 0; i < 3; i++)
            EXPECT_EQ(r.data[i], i < have ? (uint8_t)"abc"[i] : 0) << i;
    }
    EXPECT_EQ(getpar(&r), 1);   // nothing more
    dosclose(h);
}

}  // namespace
