// The serial port: its open and configuration, the three bounded reads of a
// Packet, the single write, and the opens that must fail. The other end of the
// line is a pty the test reads and writes byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <termios.h>
#include <vector>

#include "harness/harness.h"
#include "link/link.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

namespace {

enum { LINE_MS = 10000, EXIT_MS = 20000 };

std::vector<uint8_t> encode(int datalen, int cmd, int seqnum, const char *data = "")
{
    Packet p{};
    p.datalen = (int16_t)datalen;
    p.cmd = (int16_t)cmd;
    p.seqnum = (uint8_t)seqnum;
    p.seqmark = SEQMARK_SEQ;
    memcpy(p.data, data, strlen(data));
    compcrc(&p);
    std::vector<uint8_t> b(PK_HDRLEN + (datalen > 0 ? datalen : 0));
    pkencode(&p, b.data());
    return b;
}

struct comport : ::testing::Test {
    hmach m;
    hpty line;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "m"), 0);
        ASSERT_EQ(hptyopen(&line, &m), 0);
        ASSERT_EQ(hbecome(&m), 0);
        ASSERT_EQ(osinit(), 0);
        curmode = 1;
        txmeth = TX_COM;
        speedflag = 2;
    }
    void TearDown() override
    {
        closecom();
        hptyclose(&line);
    }
};

TEST(selector, exactnameschoosethelink)
{
    struct { const char *name; int rc, meth; } cases[] = {
        {"queue", 0, TX_QUEUE}, {"lpt", 0, TX_PAR}, {"com", 0, TX_COM},
        {"COM", 1, -1}, {"lpt1", 1, -1}, {"", 1, -1}, {"co", 1, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        txmeth = -1;
        EXPECT_EQ(selecttxtype(c.name), c.rc);
        EXPECT_EQ(txmeth, c.meth);
    }
}

TEST_F(comport, openconfiguresspeedtimeoutsandhandshake)
{
    struct { int flag, baud; speed_t code; int wt, rt; } rows[] = {
        {1, 9600, B9600, 120, 200},
        {2, 57600, B57600, 30, 50},
        {3, 19200, B19200, 60, 100},
        {4, 2400, B2400, 360, 600},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.flag);
        speedflag = r.flag;
        ASSERT_EQ(opencom("COM1"), 0);
        uint8_t dcb[DCB_BYTES];
        size_t n = 0;
        ASSERT_EQ(dosdevioctl(xhand, 1, 0x73, nullptr, 0, dcb, sizeof dcb, &n), 0);
        EXPECT_EQ(get16(dcb), r.wt);
        EXPECT_EQ(get16(dcb + 2), r.rt);
        EXPECT_EQ(dcb[4] & 0x0B, 0x09);   // DTR on, bit 1 clear, CTS output handshake
        EXPECT_EQ(dcb[5] & 0xC0, 0x80);   // RTS input handshake
        EXPECT_EQ(memcmp(dcb, mydcb, sizeof dcb), 0);
        struct termios t;
        ASSERT_EQ(tcgetattr(line.slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), r.code);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), (tcflag_t)CS8);
        closecom();
        EXPECT_EQ(xhand, -1);
        EXPECT_EQ(connected, 1);
    }
}

TEST_F(comport, speedoutsidethetablefailsafterthedeviceopens)
{
    speedflag = 0;
    EXPECT_EQ(opencom("COM1"), 1);
    EXPECT_GE(xhand, 0);   // the caller decides what to do with the open device
    closecom();
    EXPECT_EQ(initanycom("COM1"), 1);
    EXPECT_EQ(xhand, -1);
}

TEST_F(comport, initremcomrecordstheconnectioncode)
{
    speedflag = 3;
    curconnport = 0;
    ASSERT_EQ(initremcom("COM1"), 0);
    EXPECT_EQ(txmeth, TX_COM);
    EXPECT_EQ(curconnport, 3);
}

TEST_F(comport, putcomwritesexactlytheencodedpacket)
{
    ASSERT_EQ(opencom("COM1"), 0);
    Packet p{};
    p.datalen = 5;
    p.cmd = LO_CD;
    p.seqnum = 7;
    p.seqmark = SEQMARK_SEQ;
    memcpy(p.data, "C:\\AB\0garbage", 13);
    compcrc(&p);
    ASSERT_EQ(putcom(&p), 0);
    auto got = hptyread(&line, 100, 300);
    std::vector<uint8_t> want(17);
    pkencode(&p, want.data());
    EXPECT_EQ(got, want);
}

TEST_F(comport, getcomreadswholepacketsandrefusesbadlengths)
{
    ASSERT_EQ(opencom("COM1"), 0);
    Packet p;

    // A Packet with data, then one without: both whole.
    auto a = encode(4, PK_ACK, 3, "C:\\X");
    auto b = encode(0, LO_CWD, 4);
    std::vector<uint8_t> stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    ASSERT_EQ(hptywrite(&line, stream.data(), stream.size()), 0);
    ASSERT_EQ(getcom(&p), 0);
    EXPECT_EQ(p.datalen, 4);
    EXPECT_EQ(p.cmd, PK_ACK);
    EXPECT_EQ(p.seqnum, 3);
    EXPECT_EQ(memcmp(p.data, "C:\\X", 4), 0);
    EXPECT_EQ(chkcrc(&p), 0);
    ASSERT_EQ(getcom(&p), 0);
    EXPECT_EQ(p.datalen, 0);
    EXPECT_EQ(p.cmd, LO_CWD);

    // Lengths above 1050 and negative ones are refused after the first two bytes;
    // what follows them is read as the next Packet.
    for (uint16_t bad : {(uint16_t)1051, (uint16_t)0xFFFF, (uint16_t)0x8000}) {
        SCOPED_TRACE(bad);
        uint8_t two[2];
        put16(two, bad);
        auto c = encode(2, PK_ACK, 9, "ok");
        ASSERT_EQ(hptywrite(&line, two, 2), 0);
        ASSERT_EQ(hptywrite(&line, c.data(), c.size()), 0);
        EXPECT_EQ(getcom(&p), 1);
        ASSERT_EQ(getcom(&p), 0);
        EXPECT_EQ(p.seqnum, 9);
        EXPECT_EQ(memcmp(p.data, "ok", 2), 0);
    }

    // 1050 is the largest length the reader takes.
    std::vector<uint8_t> big = encode(PK_RCVDATA, PK_ACK, 11, "");
    ASSERT_EQ(hptywrite(&line, big.data(), big.size()), 0);
    EXPECT_EQ(getcom(&p), 0);
    EXPECT_EQ(p.datalen, PK_RCVDATA);
}

// One damaged byte must not leave the reader out of step: after a frame fails (a
// length one too long swallows the next frame's first byte, an impossible length, a
// run of noise) the next whole frame behind it is still read, and runs of zero bytes
// in between do not pass for frames.
TEST_F(comport, getcomgetsbackinstepafteradamagedframe)
{
    ASSERT_EQ(opencom("COM1"), 0);
    txmeth = TX_COM;
    auto good = encode(3, PK_ACK, 21, "abc");
    struct damage {
        const char *name;
        std::vector<uint8_t> before;   // what precedes the good frame on the line
    };
    auto longer = encode(4, PK_ACK, 20, "wxyz");
    longer[0] ^= 1;                    // datalen 5
    auto impossible = encode(4, PK_ACK, 20, "wxyz");
    impossible[1] ^= 0x80;
    std::vector<uint8_t> noise(50);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (uint8_t)(0x5B + 37 * i);
    auto zeros = encode(4, PK_ACK, 20, "wxyz");
    zeros[5] ^= 4;
    zeros.insert(zeros.end(), 30, 0);
    for (const damage &d : {damage{"length one too long", longer},
                            damage{"impossible length", impossible},
                            damage{"noise", noise},
                            damage{"zero bytes behind a bad frame", zeros}}) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> stream = d.before;
        stream.insert(stream.end(), good.begin(), good.end());
        stream.insert(stream.end(), good.begin(), good.end());
        ASSERT_EQ(hptywrite(&line, stream.data(), stream.size()), 0);
        Packet p;
        // The damaged frame: refused by the reader, or read and then refused by
        // its CRC, as the receive layer does.
        if (getcom(&p) == 0) {
            EXPECT_NE(chkcrc(&p), 0);
            linkresync();
        }
        for (int copy = 0; copy < 2; copy++) {
            ASSERT_EQ(getcom(&p), 0) << "copy " << copy;
            EXPECT_EQ(p.seqnum, 21);
            EXPECT_EQ(chkcrc(&p), 0);
            EXPECT_EQ(memcmp(p.data, "abc", 3), 0);
        }
        EXPECT_EQ(getcom(&p), 1);   // nothing more
    }
}

TEST_F(comport, getcomgivesupafterthereadtimeout)
{
    ASSERT_EQ(opencom("COM1"), 0);
    Packet p;
    EXPECT_EQ(getcom(&p), 1);   // nothing on the line
    // A peer that stops inside the header, and one that stops inside the data.
    auto a = encode(10, PK_ACK, 1, "0123456789");
    ASSERT_EQ(hptywrite(&line, a.data(), 7), 0);
    EXPECT_EQ(getcom(&p), 1);
    ASSERT_EQ(hptywrite(&line, a.data(), 15), 0);
    EXPECT_EQ(getcom(&p), 1);
    // The line is quiet again, so the next Packet starts at its first byte.
    ASSERT_EQ(hptywrite(&line, a.data(), a.size()), 0);
    ASSERT_EQ(getcom(&p), 0);
    EXPECT_EQ(memcmp(p.data, "0123456789", 10), 0);
}

TEST_F(comport, openfailsforamissingportandforoneanotherprogramholds)
{
    unlink((m.prefix + "/dosdevices/com2").c_str());
    ASSERT_EQ(symlink("/nonexistent/ttyQ9", (m.prefix + "/dosdevices/com2").c_str()), 0);
    speedflag = 2;
    EXPECT_EQ(opencom("COM2"), 1);
    EXPECT_EQ(xhand, -1);

    // A Target on another machine wired to the same line holds the port.
    hmach other;
    ASSERT_EQ(hmachine(&other, "other"), 0);
    ASSERT_EQ(symlink(line.path.c_str(), (other.prefix + "/dosdevices/com1").c_str()), 0);
    hproc *t = hstart("quillomat", {"T", "COM1", "HI"}, &other);
    ASSERT_TRUE(t);
    ASSERT_GE(hwaitline(t, "Connecting COM1", LINE_MS), 0) << hout(t) << herr(t);
    // Wait until its open has happened (the port then stays held).
    int held = 0;
    for (int i = 0; i < 200 && !held; i++) {
        if (opencom("COM1") == 0) {
            closecom();
            dossleep(50);
        } else {
            held = 1;
        }
    }
    EXPECT_TRUE(held);

    // A second Target on the same line, and one on a port that does not exist,
    // report the open error and end.
    hmach third;
    ASSERT_EQ(hmachine(&third, "third"), 0);
    ASSERT_EQ(symlink(line.path.c_str(), (third.prefix + "/dosdevices/com1").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/ttyQ9", (third.prefix + "/dosdevices/com3").c_str()), 0);
    hproc *t2 = hstart("quillomat", {"T", "COM1", "HI"}, &third);
    EXPECT_EQ(hwaitexit(t2, EXIT_MS), EXIT_PORT);
    EXPECT_EQ(hcount(t2, "COM1 Open Error"), 1) << hout(t2);
    hproc *t3 = hstart("quillomat", {"T", "COM3", "LOW"}, &third);
    EXPECT_EQ(hwaitexit(t3, EXIT_MS), EXIT_PORT);
    EXPECT_EQ(hcount(t3, "COM3 Open Error"), 1) << hout(t3);
}

}  // namespace
