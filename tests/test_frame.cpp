// The Packet frame and its CRC against known frames and an independent CRC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "link/link.h"
#include "startup/startup.h"

// Each byte must be written as two digits: the loop steps over both at once and stops only when it
// stands on the terminating zero, which a lone last digit would make it miss.
static std::vector<uint8_t> hex(const char *text)
{
    std::vector<uint8_t> out;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        out.push_back((uint8_t)strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

// The usual CRC-16/XMODEM, written from its definition, as an outside reference.
static uint16_t xmodem(const std::vector<uint8_t> &b)
{
    // The register starts at zero and takes the bits highest first, with polynomial 1021 hex and
    // no final inversion.
    uint16_t crc = 0;
    for (uint8_t byte : b) {
        crc ^= (uint16_t)(byte << 8);
        for (int i = 0; i < 8; i++)
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

static uint16_t crcof(const std::vector<uint8_t> &b)
{
    return crcbytes(incrc_clear(), b.data(), b.size());
}

TEST(crc, known_values)
{
    struct {
        const char *text;
        // "123456789" gives BEEF and not XMODEM's usual 31C3, because the link's CRC doesn't push
        // 16 zero bits through the register after the data.
        uint16_t crc;
    } cases[] = {{"abc", 0x1EE4}, {"123456789", 0xBEEF}, {"", 0x0000}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> b(c.text, c.text + strlen(c.text));
        EXPECT_EQ(crcof(b), c.crc);
        // Feeding the bytes one by one must end in the same register as the single call over the
        // whole block.
        uint16_t reg = incrc_clear();
        for (uint8_t x : b)
            reg = incrc_update(reg, x);
        EXPECT_EQ(reg, c.crc);
    }
}

TEST(crc, equals_xmodem_of_the_bytes_when_two_zero_bytes_follow)
{
    // The seed is fixed and printed on failure, so a failing round can be repeated. Lengths run
    // from 0 to 1099, the empty block included.
    const unsigned seed = 20261222;
    std::mt19937 rng(seed);
    for (int round = 0; round < 500; round++) {
        std::vector<uint8_t> b(rng() % 1100);
        for (uint8_t &x : b)
            x = (uint8_t)rng();
        uint16_t want = xmodem(b);
        // The two zero bytes supply the 16 closing shifts that the XMODEM form has built in.
        b.push_back(0);
        b.push_back(0);
        ASSERT_EQ(crcof(b), want) << "seed " << seed << " round " << round;
    }
}

// The CRC has no field of its own here; it stands only in wire, at bytes 8 and 9, between ackseq
// and seqmark.
struct knownframe {
    const char *name;
    int16_t datalen, cmd, parm;
    uint8_t seqnum, ackseq;
    int16_t seqmark;
    const char *data;   // hex
    const char *wire;   // hex, as the serial link carries it
};

// Other tests pick frames[3] by its index and change its data, so that entry must stay in place
// and keep at least one data byte.
static const knownframe frames[] = {
    {"LO_CONNECT", 2, LO_CONNECT, 0, 0, 0, -1, "33 00",
     "02 00 1f 00 00 00 00 00 c2 ea ff ff 33 00"},
    {"RE_CONNECT", 3, RE_CONNECT, 1, 0, 0, 0, "01 0a 00",
     "03 00 21 00 01 00 00 00 94 4c 00 00 01 0a 00"},
    {"LO_CWD empty text", 0, LO_CWD, 0, 1, 0, -1, "",
     "00 00 1c 00 00 00 01 00 48 a5 ff ff"},
    {"PK_ACK with C:\\QM", 5, PK_ACK, 0, 1, 1, -1, "43 3a 5c 51 4d",
     "05 00 02 00 00 00 01 01 e3 66 ff ff 43 3a 5c 51 4d"},
    {"LO_BLASTPKT", 4, LO_BLASTPKT, 4, 6, 3, 5, "61 62 63 64",
     "04 00 e7 00 04 00 06 03 0d b2 05 00 61 62 63 64"},
    {"LO_CHUNKEND", 12, LO_CHUNKEND, 0, 7, 3, -1, "06 00 00 00 06 00 00 00 8a 01 00 00",
     "0c 00 f7 00 00 00 07 03 f7 0e ff ff 06 00 00 00 06 00 00 00 8a 01 00 00"},
};

static Packet build(const knownframe &f)
{
    Packet p{};
    p.datalen = f.datalen;
    p.cmd = f.cmd;
    p.parm = f.parm;
    p.seqnum = f.seqnum;
    p.ackseq = f.ackseq;
    p.seqmark = f.seqmark;
    p.crc = 0xABCD;   // whatever was there before: compcrc must replace it
    std::vector<uint8_t> d = hex(f.data);
    memcpy(p.data, d.data(), d.size());
    // Bytes behind datalen must not reach the wire or the CRC.
    memset(p.data + d.size(), 0x5A, 16);
    return p;
}

TEST(frame, serial_frames_encode_byte_for_byte)
{
    // txmeth is a global that decides whether a CRC is made at all, so each frame test sets it and
    // doesn't rely on the one before.
    txmeth = TX_COM;
    for (const knownframe &f : frames) {
        SCOPED_TRACE(f.name);
        Packet p = build(f);
        compcrc(&p);
        uint8_t out[PK_MAXSEND];
        int n = pkencode(&p, out);
        std::vector<uint8_t> want = hex(f.wire);
        // The length is asserted first, so a wrong count ends the test before the bytes are
        // compared.
        ASSERT_EQ(n, (int)want.size());
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), want);
    }
}

TEST(frame, decoded_frames_pass_the_check_which_leaves_crc_zero)
{
    txmeth = TX_COM;
    for (const knownframe &f : frames) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> wire = hex(f.wire);
        Packet p{};
        // Only the 12 header bytes are decoded by this call; the data is copied behind them
        // separately.
        pkdecodehdr(wire.data(), &p);
        memcpy(p.data, wire.data() + PK_HDRLEN, wire.size() - PK_HDRLEN);
        EXPECT_EQ(p.datalen, f.datalen);
        EXPECT_EQ(p.cmd, f.cmd);
        EXPECT_EQ(p.parm, f.parm);
        EXPECT_EQ(p.seqnum, f.seqnum);
        EXPECT_EQ(p.ackseq, f.ackseq);
        EXPECT_EQ(p.seqmark, f.seqmark);
        EXPECT_EQ(p.crc, get16(wire.data() + 8));
        EXPECT_EQ(chkcrc(&p), 0);
        // The CRC is taken with its own field at zero, and the check leaves the field that way.
        EXPECT_EQ(p.crc, 0);
    }
}

TEST(frame, any_changed_byte_fails_the_check)
{
    txmeth = TX_COM;
    std::vector<uint8_t> wire = hex(frames[3].wire);
    for (size_t i = 0; i < wire.size(); i++) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> bad = wire;
        bad[i] ^= 0x10;
        // A changed length byte can claim more data than was copied, such as 05 turned into 15
        // hex, 21 bytes. Starting from a zeroed Packet keeps the bytes behind the data defined.
        Packet p{};
        pkdecodehdr(bad.data(), &p);
        memcpy(p.data, bad.data() + PK_HDRLEN, bad.size() - PK_HDRLEN);
        EXPECT_EQ(chkcrc(&p), 1);
        EXPECT_EQ(p.crc, 0);
    }
}

TEST(frame, empty_or_negative_length_covers_only_the_header)
{
    txmeth = TX_COM;
    for (int16_t len : {0, -1, -300}) {
        SCOPED_TRACE(len);
        Packet p{};
        p.datalen = len;
        p.cmd = LO_CWD;
        p.seqmark = -1;
        // If any of these bytes were counted, the CRC would differ from that of the header alone.
        memset(p.data, 0x77, 32);
        compcrc(&p);
        uint8_t hdr[PK_HDRLEN];
        Packet h = p;
        // Clearing the field repeats the state in which compcrc takes its sum.
        h.crc = 0;
        EXPECT_EQ(pkencode(&h, hdr), PK_HDRLEN);
        EXPECT_EQ(p.crc, crcbytes(incrc_clear(), hdr, PK_HDRLEN));
    }
}

TEST(frame, parallel_link_carries_no_crc)
{
    txmeth = TX_PAR;
    Packet p = build(frames[3]);
    compcrc(&p);
    EXPECT_EQ(p.crc, 0);
    // A wrong CRC and changed data must both go unnoticed on this link, yet the field is still
    // cleared.
    p.crc = 0x1234;
    p.data[0] ^= 0xFF;
    EXPECT_EQ(chkcrc(&p), 0);
    EXPECT_EQ(p.crc, 0);
    // Back to the serial link, so the global doesn't leak into tests that run later.
    txmeth = TX_COM;
}

TEST(frame, largest_receivable_data_is_covered)
{
    txmeth = TX_COM;
    Packet p{};
    p.datalen = PK_RCVDATA - 1;
    for (int i = 0; i < p.datalen; i++)
        p.data[i] = (uint8_t)(i * 7);
    compcrc(&p);
    // A sum that stopped one byte short would still accept this frame.
    p.data[p.datalen - 1] ^= 1;   // the last data byte counts
    EXPECT_EQ(chkcrc(&p), 1);
}
