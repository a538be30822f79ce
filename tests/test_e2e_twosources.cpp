// Two Sources on one line sending the same file to one Target, the second cutting the
// first off in the middle: wherever the cut falls, and though the line still brings
// the last chunk the first one sent (its pieces and its end, as a late or repeated
// copy would) while the second one's blast is on, the destination is the old file or
// the new one, never a mixture of the two sendings.
#include "test_e2e.h"

#include <random>

using namespace e2e;

namespace {

enum {
    TRIALS = 6,
    FILEBYTES = 160000,   // eight chunks
    LATE_MS = 300,        // the first Source's last chunk comes this long after the
                          // second one's blast has begun, at most
};

// The line: frames from either Source reach the Target whole (a frame is never torn
// by the other Source's bytes), the Target's bytes reach every Source on the line.
// The frames of the last chunk A sent (its pieces and its end) are kept.
struct line3 {
    int master[3] = {-1, -1, -1}, slave[3] = {-1, -1, -1};   // 0 the Target, 1 A, 2 B
    std::atomic<int> on[3] = {{1}, {0}, {0}};
    std::atomic<int> stop{0};
    std::mutex tolock;              // one frame at a time into the Target; guards lastchunk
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

// Writes what it can within a while: a Source that is not reading loses it.
void put(line3 *l, int fd, const uint8_t *b, size_t n)
{
    for (int tries = 0; n > 0 && tries < 50 && !l->stop; tries++) {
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

void fromsource(line3 *l, int i)
{
    std::vector<uint8_t> buf;
    uint8_t b[4096];
    while (!l->stop) {
        pollfd pf = {l->master[i], POLLIN, 0};
        if (poll(&pf, 1, 50) <= 0)
            continue;
        ssize_t n = read(l->master[i], b, sizeof b);
        if (n <= 0)
            continue;
        if (!l->on[i]) {
            buf.clear();
            continue;
        }
        buf.insert(buf.end(), b, b + n);
        while (buf.size() >= 12) {
            int len = (int16_t)(buf[0] | (buf[1] << 8));
            size_t flen = 12 + (size_t)(len < 0 || len > 1050 ? 0 : len);
            if (buf.size() < flen)
                break;
            std::lock_guard<std::mutex> g(l->tolock);
            put(l, l->master[0], buf.data(), flen);
            if (i == 1 && (buf[2] == LO_BLASTPKT || buf[2] == LO_CHUNKEND))
                l->chunk.emplace_back(buf.begin(), buf.begin() + (long)flen);
            if (i == 1 && buf[2] == LO_CHUNKEND) {
                l->lastchunk.swap(l->chunk);
                l->chunk.clear();
            }
            buf.erase(buf.begin(), buf.begin() + (long)flen);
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
                put(l, l->master[i], b, (size_t)n);
    }
}

// A's last chunk once more into the Target.
void replay(line3 *l)
{
    std::lock_guard<std::mutex> g(l->tolock);
    for (auto &f : l->lastchunk)
        put(l, l->master[0], f.data(), f.size());
}

int linestart(line3 *l, const hmach *m[3])
{
    for (int i = 0; i < 3; i++) {
        int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
            return 1;
        l->master[i] = fd;
        std::string name = ptsname(fd);
        l->slave[i] = open(name.c_str(), O_RDWR | O_NOCTTY);
        if (l->slave[i] < 0)
            return 1;
        termios t;
        tcgetattr(l->slave[i], &t);
        cfmakeraw(&t);
        tcsetattr(l->slave[i], TCSANOW, &t);
        std::string link = m[i]->prefix + "/dosdevices/com1";
        unlink(link.c_str());
        if (symlink(name.c_str(), link.c_str()) != 0)
            return 1;
    }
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

class TwoSources : public ::testing::TestWithParam<bool> {};

TEST_P(TwoSources, LeaveTheOldFileOrTheNewOne)
{
    bool original = GetParam();
    pair2 p;
    mkpair(&p);
    hmach b;
    ASSERT_EQ(hmachine(&b, "srcb", SCALE), 0);
    const std::string fresh = binary(FILEBYTES, 31), old = text(FILEBYTES / 2, 32);
    for (const hmach *s : {&p.src, &b}) {
        putfile(*s, "DATA\\F1.BIN", fresh);
        batch(*s, "JOB.QMB", "C:\\DATA", "C:\\DEST", {to("C:\\DATA\\F1.BIN", "C:\\DEST\\F1.BIN")});
        // with an original Source nothing of ours checks the file as a whole
        setcfg(*s, {{HCFG_DOCOMPRESS, 0}, {HCFG_NOEXT, original ? 1 : 0}});
    }
    line3 l;
    const hmach *m[3] = {&p.tgt, &p.src, &b};
    ASSERT_EQ(linestart(&l, m), 0);
    hproc *t = target(&p);
    ASSERT_TRUE(t);
    std::mt19937 rng(1234);
    for (int trial = 0; trial < TRIALS; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " (seed 1234)");
        putfile(p.tgt, "DEST\\F1.BIN", old);
        l.on[1] = 1;
        l.on[2] = 0;
        tcflush(l.slave[1], TCIOFLUSH);
        hproc *a = hstart("quillomat", {"S", "C:\\JOB.QMB", "COM1", "HI"}, &p.src);
        ASSERT_TRUE(a);
        ASSERT_GE(hwaitline(t, "Receiving file C:\\DEST\\F1.BIN", LINE_MS), 0) << consoles(a, t);
        // B comes in somewhere in the first half of the file
        size_t cut = FILEBYTES / 10 + rng() % (FILEBYTES / 2);
        for (int waited = 0; copied(p.tgt) < cut; waited += 10) {
            ASSERT_LT(waited, RUN_MS) << "the first Source's copy never grew\n" << consoles(a, t);
            ASSERT_LT(hwaitexit(a, 10), 0) << "the first Source ended early\n" << consoles(a, t);
        }
        // B takes the line over; A's last chunk comes again once B's blast is on.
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

INSTANTIATE_TEST_SUITE_P(Protocols, TwoSources, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Original" : "Ours");
                         });

}  // namespace
