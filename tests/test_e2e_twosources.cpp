// Two Sources on one line sending the same file to one Target, the second cutting the
// first off in the middle: wherever the cut falls, and though the line still brings
// the last bytes the first one sent (its last chunk's pieces and end among them, as a
// late or repeated copy would) while the second one's blast is on, the destination is
// the old file or the new one, never a mixture of the two sendings.
#include "test_e2e.h"

#include <random>
#include <termios.h>

#include "link/xcaps.h"

using namespace e2e;

namespace {

enum {
    LATE_MS = 300,        // the first Source's last bytes come this long after the
                          // second one's blast has begun, at most
    TAILBYTES = 44 * 1024,   // of the first Source's blast kept: a whole chunk (its
                             // pieces and its end) at least
};

// The line: what either Source on the line sends reaches the Target, what the Target
// sends reaches every Source on the line. Of what the first Source (A) sends, the
// frames of its last whole blast chunk (pieces and end, in the original framing) are
// kept to come once more, and so are its last TAILBYTES bytes (the framed transport
// between two programs of ours has frames of its own).
struct line3 {
    int master[3] = {-1, -1, -1}, slave[3] = {-1, -1, -1};   // 0 the Target, 1 A, 2 B
    std::atomic<int> on[3] = {{1}, {0}, {0}};
    std::atomic<int> stop{0};
    std::mutex tolock;              // one writer at a time into the Target; guards the rest
    std::vector<uint8_t> tail, scan;
    std::vector<std::vector<uint8_t>> chunk, lastchunk;
    std::thread t[3];
    ~line3()
    {
        stop = 1;
        for (auto &x : t)
            if (x.joinable())
                x.join();
        for (int i = 0; i < 3; i++) {
            if (master[i] >= 0)
                close(master[i]);
            if (slave[i] >= 0)
                close(slave[i]);
        }
    }
};

// Writes all of b, but gives up on a Source that has not read for a second.
void put(line3 *l, int fd, const uint8_t *b, size_t n, bool patient)
{
    for (int tries = 0; n > 0 && (patient || tries < 50) && !l->stop; tries++) {
        pollfd pf = {fd, POLLOUT, 0};
        if (poll(&pf, 1, 20) <= 0)
            continue;
        ssize_t w = write(fd, b, n);
        if (w > 0) {
            b += w;
            n -= (size_t)w;
        }
    }
}

// A's bytes searched for whole frames with a good CRC: its blast pieces since its
// last chunk end, and the last whole chunk.
void keepchunk(line3 *l, const uint8_t *b, size_t n)
{
    std::vector<uint8_t> &s = l->scan;
    s.insert(s.end(), b, b + n);
    while (s.size() >= PK_HDRLEN) {
        Packet pk;
        pkdecodehdr(s.data(), &pk);
        size_t flen = PK_HDRLEN + (size_t)(pk.datalen < 0 ? 0 : pk.datalen);
        if (pk.datalen < 0 || pk.datalen > PK_MAXDATA) {
            s.erase(s.begin());
            continue;
        }
        if (s.size() < flen)
            break;
        memcpy(pk.data, s.data() + PK_HDRLEN, (size_t)pk.datalen);
        if (chkcrc(&pk) != 0) {
            s.erase(s.begin());
            continue;
        }
        if (pk.cmd == LO_BLASTPKT || pk.cmd == LO_CHUNKEND)
            l->chunk.emplace_back(s.begin(), s.begin() + (long)flen);
        if (pk.cmd == LO_CHUNKEND) {
            l->lastchunk.swap(l->chunk);
            l->chunk.clear();
        }
        s.erase(s.begin(), s.begin() + (long)flen);
    }
}

void fromsource(line3 *l, int i)
{
    uint8_t b[4096];
    while (!l->stop) {
        pollfd pf = {l->master[i], POLLIN, 0};
        if (poll(&pf, 1, 50) <= 0)
            continue;
        ssize_t n = read(l->master[i], b, sizeof b);
        if (n <= 0 || !l->on[i])
            continue;
        std::lock_guard<std::mutex> g(l->tolock);
        put(l, l->master[0], b, (size_t)n, true);
        if (i == 1) {
            l->tail.insert(l->tail.end(), b, b + n);
            if (l->tail.size() > TAILBYTES)
                l->tail.erase(l->tail.begin(), l->tail.end() - TAILBYTES);
            keepchunk(l, b, (size_t)n);
        }
    }
}

void fromtarget(line3 *l)
{
    uint8_t b[4096];
    while (!l->stop) {
        pollfd pf = {l->master[0], POLLIN, 0};
        if (poll(&pf, 1, 50) <= 0)
            continue;
        ssize_t n = read(l->master[0], b, sizeof b);
        for (int i = 1; n > 0 && i < 3; i++)
            if (l->on[i])
                put(l, l->master[i], b, (size_t)n, false);
    }
}

// A's last chunk once more into the Target, or its last bytes where no frame of the
// original framing was found.
void replay(line3 *l)
{
    std::lock_guard<std::mutex> g(l->tolock);
    for (auto &f : l->lastchunk)
        put(l, l->master[0], f.data(), f.size(), true);
    if (l->lastchunk.empty())
        put(l, l->master[0], l->tail.data(), l->tail.size(), true);
}

int linestart(line3 *l, const hmach *m[3])
{
    for (int i = 0; i < 3; i++)
        if (hptyend(*m[i], &l->master[i], &l->slave[i]) != 0)
            return 1;
    l->t[0] = std::thread(fromtarget, l);
    l->t[1] = std::thread(fromsource, l, 1);
    l->t[2] = std::thread(fromsource, l, 2);
    return 0;
}

size_t copied(const hmach &t)
{
    size_t most = 0;
    std::error_code ec;
    for (auto &part : hparts(hostpath(t, "DEST/F1.BIN"))) {
        size_t n = (size_t)fs::file_size(part, ec);
        if (!ec && n > most)
            most = n;
    }
    return most;
}

struct twocase {
    const char *name;
    bool original;      // the Sources speak the original protocol
    size_t bytes;       // of the file: several chunks
    int trials;
};

class TwoSources : public ::testing::TestWithParam<twocase> {};

TEST_P(TwoSources, LeaveTheOldFileOrTheNewOne)
{
    const twocase &c = GetParam();
    const bool original = c.original;
    const size_t FILEBYTES = c.bytes;
    pair2 p;
    mkpair(&p);
    hmach b;
    ASSERT_EQ(hmachine(&b, "srcb", SCALE), 0);
    const std::string fresh = binary(FILEBYTES, 31), old = text(FILEBYTES / 2, 32);
    for (const hmach *s : {&p.src, &b}) {
        putfile(*s, "DATA\\F1.BIN", fresh);
        batch(*s, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\F1.BIN", "C:\\DEST\\F1.BIN")});
        // with an original Source nothing of ours checks the file as a whole; between
        // two programs of ours the file goes as a blast too (no tree stream)
        setcfg(*s, {{HCFG_DOCOMPRESS, 0}, {HCFG_NOEXT, original ? 1 : 0}, {HCFG_XOFF, XF_TREE}});
    }
    line3 l;
    const hmach *m[3] = {&p.tgt, &p.src, &b};
    ASSERT_EQ(linestart(&l, m), 0);
    hproc *t = target(&p);
    ASSERT_TRUE(t);
    std::mt19937 rng(1234);
    for (int trial = 0; trial < c.trials; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " (seed 1234)");
        putfile(p.tgt, "DEST\\F1.BIN", old);
        l.on[1] = 1;
        l.on[2] = 0;
        tcflush(l.slave[1], TCIOFLUSH);
        hproc *a = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &p.src);
        ASSERT_TRUE(a);
        ASSERT_GE(hwaitline(t, "Receiving file C:\\DEST\\F1.BIN", LINE_MS), 0) << consoles(a, t);
        {
            // from here on A sends its blast only
            std::lock_guard<std::mutex> g(l.tolock);
            l.tail.clear();
            l.scan.clear();
            l.chunk.clear();
            l.lastchunk.clear();
        }
        // B comes in somewhere in the middle of the file
        size_t cut = 3 * FILEBYTES / 10 + rng() % (FILEBYTES / 2);
        for (int waited = 0; copied(p.tgt) < cut; waited += 10) {
            ASSERT_LT(waited, RUN_MS) << "the first Source's copy never grew\n" << consoles(a, t);
            ASSERT_LT(hwaitexit(a, 10), 0) << "the first Source ended early\n" << consoles(a, t);
        }
        // B takes the line over; A's last bytes come again once B's blast is on.
        l.on[1] = 0;
        tcflush(l.slave[2], TCIOFLUSH);
        l.on[2] = 1;
        hproc *s = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &b);
        ASSERT_TRUE(s);
        ASSERT_GE(hwaitline(t, "New connection request", LINE_MS), 0) << consoles(s, t);
        ASSERT_GE(hwaitline(t, "Receiving file C:\\DEST\\F1.BIN", LINE_MS), 0) << consoles(s, t);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % LATE_MS));
        replay(&l);
        int st = hwaitexit(s, RUN_MS);
        EXPECT_GE(st, 0) << "the second Source did not end\n" << consoles(s, t);
        hkill(a);
        std::string now = getfile(p.tgt, "DEST\\F1.BIN");
        EXPECT_TRUE(now == old || now == fresh) << "the destination is neither the old file nor the new one ("
                                                << now.size() << " bytes)\n" << consoles(s, t);
        EXPECT_LT(hwaitexit(t, 0), 0) << "the Target ended\n" << consoles(s, t);
    }
}

// Between two programs of ours the framed transport keeps to the line's rate even on
// a pty, so that case runs fewer and shorter trials.
INSTANTIATE_TEST_SUITE_P(Protocols, TwoSources,
                         ::testing::Values(twocase{"Original", true, 160000, 6},
                                           twocase{"Ours", false, 60000, 2}),
                         [](const ::testing::TestParamInfo<twocase> &i) { return std::string(i.param.name); });

}  // namespace
