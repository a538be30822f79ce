// Random bytes and random Packets on the link, for a few seconds, seeded: the
// serial reader, the receive layer of both sides and the Target's connection
// answer must neither crash nor hang, and every Packet they hand on must be one
// the rules allow. Also built with the address and undefined-behaviour sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "harness/harness.h"
#include "lptpeer.h"
#include "link/link.h"
#include "os2/os2.h"
#include "port/port.h"
#include "startup/startup.h"

namespace {

enum {
    SEED = 20240611,
    RUN_MS = 1000,       // each part runs this long, then drains
    // Time factor: the parallel read wait becomes 25 ms, so the Source's 200 empty
    // reads before it gives the link up are 5 s of silence, more than a busy machine
    // ever holds the writer up; a wait only lasts until the next Packet is there.
    FAST = 20,
    QUIET_US = 700000,   // longer than a serial read timeout at HI: realigns the stream
    END_PARM = 0x7777,   // marks the Packet that ends a parallel round
    HANG_MS = 120000,    // a receive that has not seen its end by then never will
};

using clk = std::chrono::steady_clock;

int ms_since(clk::time_point t)
{
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(clk::now() - t).count();
}

const int interesting[] = {PK_ACK, LO_CONNECT, RE_CONNECT, LO_BLASTPKT, RE_BLASTPKT, PK_RESEND,
                           LO_CHUNKEND, RE_CHUNKOK, LO_CWD, 0, 255, -1, 0x7FFF};

// A Packet with random fields, its datalen sometimes a lie.
std::vector<uint8_t> randompk(std::mt19937 &r, int withcrc)
{
    Packet p{};
    int n = (int)(r() % 1100);
    if (n > PK_RCVDATA)
        n = PK_RCVDATA;
    for (int i = 0; i < n; i++)
        p.data[i] = (uint8_t)r();
    switch (r() % 4) {
    case 0: p.datalen = (int16_t)r(); break;
    case 1: p.datalen = (int16_t)(PK_RCVDATA - 2 + (int)(r() % 4)); break;
    default: p.datalen = (int16_t)n; break;
    }
    p.cmd = (int16_t)interesting[r() % (sizeof interesting / sizeof *interesting)];
    p.parm = (int16_t)(r() % 3 == 0 ? (int)PARM_PROBE : (int)(r() % 2));
    p.seqnum = (uint8_t)(r() % 3 == 0 ? r() : r() % 100);
    p.ackseq = (uint8_t)r();
    p.seqmark = (int16_t)(r() % 2 ? SEQMARK_SEQ : (int)(int16_t)r());
    if (withcrc)
        compcrc(&p);
    else
        p.crc = (uint16_t)r();
    std::vector<uint8_t> b(PK_HDRLEN + n);
    Packet q = p;
    int keep = q.datalen;
    q.datalen = (int16_t)n;   // the bytes that really follow
    pkencode(&q, b.data());
    put16(b.data(), keep);
    return b;
}

// What the receive layer may hand on, whatever came in.
void checkaccepted(const Packet &p)
{
    ASSERT_GE(p.datalen, 0);
    ASSERT_LT(p.datalen, PK_RCVDATA);
    EXPECT_EQ(p.data[p.datalen], 0);
    EXPECT_NE(p.cmd, LO_CONNECT);
    EXPECT_NE(p.cmd, RE_CONNECT);
    if (p.seqmark != SEQMARK_SEQ) {
        EXPECT_TRUE(p.cmd == LO_BLASTPKT || p.cmd == RE_BLASTPKT) << p.cmd;
    }
    EXPECT_GE(nextinseq, 0);
    EXPECT_LT(nextinseq, winsize);
}

// Ends the test process, naming the seed, when done is not set within HANG_MS: a
// receive layer that hangs fails the test instead of holding up the whole suite.
std::thread watchdog(std::atomic<int> &done, const char *what)
{
    return std::thread([&done, what] {
        auto t0 = clk::now();
        while (!done) {
            if (ms_since(t0) > HANG_MS) {
                fprintf(stderr, "%s: no end within %d ms (seed %d)\n", what, (int)HANG_MS, (int)SEED);
                std::_Exit(1);
            }
            usleep(10000);
        }
    });
}

struct fuzz : ::testing::Test {
    hmach m;
    void SetUp() override
    {
        ASSERT_EQ(hmachine(&m, "m", FAST), 0);
        ASSERT_EQ(hbecome(&m), 0);
        ASSERT_EQ(osinit(), 0);
        initconfig();
        locseq = remseq = previnseq = 0;
        nextinseq = 1;
        winsize = 100;
    }
};

TEST_F(fuzz, serialreaderandtargetreceivesurviverandombytes)
{
    hpty line;
    ASSERT_EQ(hptyopen(&line, &m), 0);
    curmode = 2;
    speedflag = 2;
    ASSERT_EQ(initremcom("COM1"), 0);
    memset(&conreply, 0, sizeof conreply);
    conreply.datalen = 3;
    conreply.cmd = RE_CONNECT;
    conanswer = 1;

    std::atomic<int> stop{0}, seen{0};
    // The line's other end: random bytes, now and then a well-formed Packet with
    // random fields, and at the end of each round a quiet gap and a chunk end,
    // which the Target takes whatever its number. The last round's chunk end says
    // END and comes again after each quiet gap until the Target has taken it: a
    // reader held up past the gap by a busy machine would otherwise read it as part
    // of the garbage before it. What the Target writes back is read away so that
    // it never blocks.
    std::thread drain([&] {
        while (!stop)
            hptyread(&line, 1 << 16, 20);
    });
    std::thread guard = watchdog(seen, "serial");
    std::thread writer([&] {
        std::mt19937 r(SEED);
        auto t0 = clk::now();
        for (int last = 0; !last;) {
            last = ms_since(t0) >= RUN_MS;
            for (int i = 0; i < 40; i++) {
                if (r() % 3) {
                    std::vector<uint8_t> junk(r() % 64);
                    for (auto &b : junk)
                        b = (uint8_t)r();
                    hptywrite(&line, junk.data(), junk.size());
                } else {
                    auto b = randompk(r, (int)(r() % 2));
                    hptywrite(&line, b.data(), b.size());
                }
            }
            Packet e{};
            e.cmd = LO_CHUNKEND;
            e.seqmark = SEQMARK_SEQ;
            if (last) {
                e.datalen = 3;
                memcpy(e.data, "END", 3);
            }
            compcrc(&e);
            uint8_t b[PK_HDRLEN + 3];
            int n = pkencode(&e, b);
            do {
                // A declared length may still be waiting for bytes: the quiet line
                // lets the reader's timeout end it.
                usleep(QUIET_US);
                hptywrite(&line, b, (size_t)n);
            } while (last && !seen);
        }
    });
    Packet p;
    for (;;) {
        memset(&p, 0xA5, sizeof p);
        ASSERT_EQ(rcvpk(&p), 0);
        checkaccepted(p);
        if (p.cmd == LO_CHUNKEND && p.datalen == 3 && memcmp(p.data, "END", 3) == 0)
            break;
    }
    seen = 1;
    writer.join();
    guard.join();
    stop = 1;
    drain.join();

    // The reader alone, on nothing but noise: it reports a Packet or nothing.
    std::mt19937 r(SEED + 1);
    std::vector<uint8_t> noise(20000);
    for (auto &b : noise)
        b = (uint8_t)r();
    std::thread w2([&] { hptywrite(&line, noise.data(), noise.size()); });
    auto t0 = clk::now();
    while (ms_since(t0) < RUN_MS) {
        int rc = getcom(&p);
        if (rc == 0) {
            EXPECT_GE(p.datalen, 0);
            EXPECT_LE(p.datalen, PK_RCVDATA);
        }
    }
    w2.join();
    closecom();
    hptyclose(&line);
}

TEST_F(fuzz, bothreceivelayerssurviverandompackets)
{
    hmach other;
    ASSERT_EQ(hmachine(&other, "other", FAST), 0);
    ASSERT_FALSE(hparallel(&m, &other).empty());
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        curmode = mode;
        selectedlpt = 1;
        ASSERT_EQ(conpar(888), 0);
        int h = lptpeer(1);
        ASSERT_GE(h, 0);
        conanswer = mode == 2;
        std::atomic<int> stop{0}, seen{0};
        // What the layer under test writes back (its resends) is read away, so that
        // its writes never wait for a cable nobody reads.
        std::thread drain([&] {
            uint8_t in[PK_MAXSEND];
            while (!stop) {
                size_t got = 0;
                dosread(h, in, sizeof in, &got);
            }
        });
        std::thread guard = watchdog(seen, mode == 1 ? "parallel Source" : "parallel Target");
        // Rounds of at most 40 random Packets (fewer than the Source's read limit),
        // each ended by an unsequenced blast piece, which both sides take.
        std::thread writer([&] {
            std::mt19937 r(SEED + mode);
            auto t0 = clk::now();
            auto put = [&](const std::vector<uint8_t> &b) {
                size_t n = 0;
                while (doswrite(h, b.data(), b.size(), &n) != 0)
                    ;   // the reader's queue is full: it empties as the layer reads
            };
            for (int last = 0; !last;) {
                last = ms_since(t0) >= RUN_MS;
                int k = (int)(r() % 40);
                for (int i = 0; i < k; i++) {
                    auto b = randompk(r, 0);
                    if (get16(b.data() + 2) == LO_BLASTPKT && get16(b.data() + 4) == END_PARM)
                        continue;
                    put(b);
                }
                Packet e{};
                e.cmd = LO_BLASTPKT;
                e.parm = (int16_t)(last ? END_PARM : 0);
                e.seqmark = 3;
                std::vector<uint8_t> b(PK_HDRLEN);
                pkencode(&e, b.data());
                put(b);
            }
        });
        std::mt19937 r(SEED);
        Packet p;
        for (;;) {
            blastwait = (int)(r() % 2);
            memset(&p, 0xA5, sizeof p);
            int rc = rcvpk(&p);
            // A request after the first command is a new Source: the Target lets go,
            // and its loop connects again.
            if (mode == 2 && rc == 1 && cutoff == CUT_SOURCE) {
                cutoff = CUT_NONE;
                conanswer = 1;
                continue;
            }
            ASSERT_EQ(rc, 0);
            checkaccepted(p);
            if (p.cmd == LO_BLASTPKT && p.parm == END_PARM)
                break;
        }
        seen = 1;
        writer.join();
        guard.join();
        stop = 1;
        drain.join();
        blastwait = 0;
        dosclose(h);
        closepar();
    }
}

}  // namespace
