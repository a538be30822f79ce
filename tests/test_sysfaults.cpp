// Faults of the host, injected by swapping one entry of the platform layer's
// system-call table while the real layer and handlers run in this process on a pty
// line: a disk that fills while a file is received, a tty that breaks in the middle
// of a Packet.
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "test_link_peer.h"

#include "common/common.h"
#include "os2/sys.h"
#include "target/target.h"

namespace {

using namespace peer;

// ---- the swapped entries ----

// Once armed, every write to a regular file fails as on a full disk; the line and
// the standard streams still work.
std::atomic<int> diskfull{0};
std::atomic<int> fullwrites{0};

ssize_t fullwrite(int fd, const void *buf, size_t n)
{
    struct stat st;
    if (diskfull && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fullwrites++;
        errno = ENOSPC;
        return -1;
    }
    return write(fd, buf, n);
}

// Once armed, the first read of a tty after one that brought bytes fails with EIO:
// the line breaks in the middle of a Packet.
std::atomic<int> ttybreak{0};
std::atomic<int> ttyfaults{0};
std::atomic<int> ttysawbytes{0};

ssize_t breakingread(int fd, void *buf, size_t n)
{
    if (ttybreak && isatty(fd)) {
        if (ttysawbytes) {
            ttybreak = 0;
            ttyfaults++;
            errno = EIO;
            return -1;
        }
        ssize_t r = read(fd, buf, n);
        if (r > 0)
            ttysawbytes = 1;
        return r;
    }
    return read(fd, buf, n);
}

std::string hostfile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct sysfault : line {
    systable saved;
    void SetUp() override
    {
        saved = systab;
        line::SetUp();
    }
    void TearDown() override
    {
        systab = saved;
        diskfull = 0;
        ttybreak = 0;
        line::TearDown();
    }
    // This process as the Target: one command from the peer, served by the
    // dispatcher; the answers it wrote.
    std::vector<seen> serve(const pkdesc &cmd)
    {
        feed({cmd});
        Packet pk;
        EXPECT_EQ(rcvpk(&pk), 0);
        EXPECT_EQ(pk.cmd & 0xFF, cmd.cmd);
        dispatch(&pk);
        return wire();
    }
    // A one-piece chunk of the acknowledged mode: the piece, then its end with the sum.
    int chunk(int *seq, const std::string &bytes)
    {
        auto a = serve(pk(LO_SENDFILEPKT, (*seq)++, SEQMARK_SEQ, 0, bytes));
        EXPECT_EQ(a.size(), 1u);
        uint32_t sum = 0;
        for (unsigned char c : bytes)
            sum += c;
        uint8_t b[4];
        put32(b, sum & 0xFFFF);
        auto v = serve(pk(LO_SENDENDBUF, (*seq)++, SEQMARK_SEQ, 0, std::string((char *)b, 4)));
        return v.size() == 1 ? v[0].p.cmd : -1;
    }
};

TEST_F(sysfault, a_disk_that_fills_in_the_middle_of_a_received_file_keeps_the_old_copy)
{
    curmode = 2;
    tsendparms.docompress = 0;
    tsendparms.turbomode = 0;
    std::string dest = m.drivec + "/F.BIN";
    std::ofstream(dest, std::ios::binary) << "the old copy";
    systab.write = fullwrite;

    int seq = 1;
    auto a = serve(pk(LO_ACKSENDFILESTART, seq++, SEQMARK_SEQ, 0, "C:\\F.BIN"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].p.cmd, PK_ACK);
    EXPECT_EQ(chunk(&seq, std::string(128, 'a')), PK_ACK) << "the first chunk is written";
    diskfull = 1;
    // The Source is told each time, and keeps its chunk to send again.
    EXPECT_EQ(chunk(&seq, std::string(128, 'b')), RE_BADCHUNK);
    EXPECT_EQ(chunk(&seq, std::string(128, 'b')), RE_BADCHUNK);
    EXPECT_GT(fullwrites.load(), 0);
    a = serve(pk(LO_SENDENDFILE, seq++, SEQMARK_SEQ, 1));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].p.cmd, PK_ACK);
    EXPECT_EQ(hostfile(dest), "the old copy");
    EXPECT_TRUE(hparts(m.drivec + "/F.BIN").empty()) << "no half copy is left";
}

TEST_F(sysfault, a_tty_that_fails_in_the_middle_of_a_packet_costs_one_resend)
{
    systab.read = breakingread;
    seen last = sendone(LO_CWD);
    pkdesc answer{PK_ACK, 1, SEQMARK_SEQ, 0, "C:\\"};
    std::vector<uint8_t> heard;
    ttybreak = 1;
    std::thread peerthread([&] {
        feed({answer});
        // The broken answer is dropped; the Source asks again and is answered again.
        heard = hptyread(&pty, last.raw.size(), 20000);
        feed({answer});
    });
    Packet p;
    ASSERT_EQ(rcvpk(&p), 0);
    peerthread.join();
    EXPECT_EQ(ttyfaults.load(), 1);
    EXPECT_EQ(heard, last.raw);
    EXPECT_EQ(rtxcount, 1u);
    EXPECT_EQ(p.cmd, PK_ACK);
    EXPECT_EQ(p.seqnum, 1);
    EXPECT_STREQ((const char *)p.data, "C:\\");
}

}   // namespace
