// The virtual parallel driver QMPAR$: two handles of one machine, one on LPT1 and
// one on LPT2, both ports joined by one cable directory (qmcable parallel).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness/harness.h"
#include "os2/os2.h"

using bytes = std::vector<uint8_t>;

enum { SCALE = 10 };  // the driver's 500 ms read wait becomes 50 ms

// Control write: code, then 16-bit words, written with the code as its length. The
// status record of 2008 is copied to rec.
static int control(int h, int code, std::vector<int> words = {}, uint8_t *rec = nullptr)
{
    bytes b(code, 0);
    b[0] = (uint8_t)code;
    b[1] = (uint8_t)(code >> 8);
    for (size_t i = 0; i < words.size(); i++) {
        b[2 + 2 * i] = (uint8_t)words[i];
        b[3 + 2 * i] = (uint8_t)(words[i] >> 8);
    }
    size_t put = 0;
    int rc = doswrite(h, b.data(), b.size(), &put);
    if (rec)
        memcpy(rec, b.data(), 20);
    return rc;
}

static int word(const uint8_t *rec, int off) { return rec[off] | rec[off + 1] << 8; }

// Opens the driver the way the program does and selects port lpt.
static int paron(int lpt, int *h)
{
    int rc = dosopen("QMPAR$", h, OPEN_ACTION_OPEN_IF_EXISTS, 0x42);
    if (rc != NO_ERROR)
        return rc;
    EXPECT_EQ(control(*h, 2004, {5, 3, 100, 100}), NO_ERROR);
    EXPECT_EQ(control(*h, 2002, {7}), NO_ERROR);
    return control(*h, 2009, {lpt});
}

static bytes packet(size_t n, int id)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(id * 31 + i);
    if (n >= 2) {
        b[0] = (uint8_t)id;
        b[1] = (uint8_t)(id >> 8);
    }
    return b;
}

static int send(int h, const bytes &b)
{
    size_t put = 99;
    int rc = doswrite(h, b.data(), b.size(), &put);
    if (rc == NO_ERROR)
        EXPECT_EQ(put, b.size());
    else
        EXPECT_EQ(put, 0u);
    return rc;
}

// One read: the Packet, or empty when none came within the wait.
static bytes recv(int h)
{
    uint8_t buf[8192];
    size_t got = 0;
    EXPECT_EQ(dosread(h, buf, sizeof buf, &got), NO_ERROR);
    return bytes(buf, buf + got);
}

// A machine with LPT1 and LPT2 on one cable; its directory.
static std::string twoports(hmach *m, const std::vector<std::string> &faults = {})
{
    EXPECT_EQ(hmachine(m, "m", SCALE), 0);
    EXPECT_EQ(hbecome(m), 0);
    osinit();
    return hparallel(m, m, faults, "lpt1", "lpt2");
}

TEST(Parallel, PacketsKeepTheirBoundaries)
{
    hmach m;
    ASSERT_NE(twoports(&m), "");
    int a, b;
    ASSERT_EQ(paron(1, &a), NO_ERROR);
    ASSERT_EQ(paron(2, &b), NO_ERROR);
    // 2003 and 2001 are not control codes, so they are Packets like any other length.
    std::vector<size_t> sizes = {12, 1038, 1, 2003, 500, 2001, 12};
    for (size_t i = 0; i < sizes.size(); i++)
        ASSERT_EQ(send(a, packet(sizes[i], (int)i)), NO_ERROR) << sizes[i];
    for (size_t i = 0; i < sizes.size(); i++)
        EXPECT_EQ(recv(b), packet(sizes[i], (int)i)) << sizes[i];
    EXPECT_EQ(recv(b).size(), 0u) << "nothing more came";
    ASSERT_EQ(send(b, packet(40, 9)), NO_ERROR);
    EXPECT_EQ(recv(a), packet(40, 9));
    dosclose(a);
    dosclose(b);
}

TEST(Parallel, WriteWithNobodyAtTheOtherEndFails)
{
    hmach m;
    std::string dir = twoports(&m);
    ASSERT_NE(dir, "");
    int a, b;
    ASSERT_EQ(dosopen("QMPAR$", &a, OPEN_ACTION_OPEN_IF_EXISTS, 0x42), NO_ERROR);
    EXPECT_EQ(send(a, packet(20, 1)), ERROR_NOT_READY) << "no port selected yet";
    ASSERT_EQ(control(a, 2009, {1}), NO_ERROR);
    EXPECT_EQ(send(a, packet(20, 2)), ERROR_NOT_READY) << "the other end never opened";
    ASSERT_EQ(paron(2, &b), NO_ERROR);
    EXPECT_EQ(send(a, packet(20, 3)), NO_ERROR);
    EXPECT_EQ(recv(b), packet(20, 3));
    ASSERT_EQ(dosclose(b), NO_ERROR);
    EXPECT_EQ(send(a, packet(20, 4)), ERROR_NOT_READY) << "the other end closed";
    dosclose(a);
}

TEST(Parallel, EndLeftByAProgramThatDiedIsTakenAgain)
{
    hmach m;
    std::string dir = twoports(&m);
    ASSERT_NE(dir, "");
    // A socket file nobody serves any more, as a killed program leaves it.
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s/end0", dir.c_str());
    ASSERT_EQ(bind(s, (struct sockaddr *)&addr, sizeof addr), 0);
    close(s);
    int a, b, c;
    ASSERT_EQ(paron(1, &a), NO_ERROR);
    ASSERT_EQ(paron(2, &b), NO_ERROR);
    ASSERT_EQ(send(a, packet(30, 1)), NO_ERROR);
    EXPECT_EQ(recv(b), packet(30, 1));
    // Both ends live now: a third machine on the cable finds the driver not ready.
    ASSERT_EQ(dosopen("QMPAR$", &c, OPEN_ACTION_OPEN_IF_EXISTS, 0x42), NO_ERROR);
    control(c, 2009, {1});
    uint8_t rec[20];
    ASSERT_EQ(control(c, 2008, {}, rec), NO_ERROR);
    EXPECT_NE(word(rec, 8), 0);
    EXPECT_FALSE(word(rec, 2) == 2 && word(rec, 4) == 2);
    dosclose(a);
    dosclose(b);
    dosclose(c);
}

TEST(Parallel, StatusRecordReportsTheMappedPorts)
{
    hmach m;
    std::string dir = twoports(&m);
    ASSERT_NE(dir, "");
    std::string open = m.prefix + "/opencable";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    std::string lpt3 = m.prefix + "/dosdevices/lpt3";
    struct { const char *lpt3; int present; } cases[] = {
        {nullptr, 0},         // not mapped
        {"dir", 1},           // a cable directory of ours
        {"open", 0},          // others may write there: not taken for a cable
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.lpt3 ? c.lpt3 : "none");
        unlink(lpt3.c_str());
        if (c.lpt3) {
            ASSERT_EQ(symlink((std::string(c.lpt3) == "dir" ? dir : open).c_str(), lpt3.c_str()), 0);
        }
        int h;
        ASSERT_EQ(paron(1, &h), NO_ERROR);
        uint8_t rec[20];
        memset(rec, 0xEE, sizeof rec);
        ASSERT_EQ(control(h, 2008, {}, rec), NO_ERROR);
        EXPECT_EQ(word(rec, 2), 2);
        EXPECT_EQ(word(rec, 4), 2);
        EXPECT_NE(word(rec, 8), 0);
        EXPECT_NE(word(rec, 10), 0);
        EXPECT_EQ(word(rec, 12) != 0, c.present != 0);
        dosclose(h);
    }
}

// Sends ids 1..n from a while a reader drains b; the ids b received, in order.
static std::vector<int> carry(int a, int b, int n)
{
    std::vector<int> ids;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (;;) {
            bytes p = recv(b);
            if (p.empty()) {
                if (done)
                    return;
                continue;
            }
            ids.push_back(p[0] | p[1] << 8);
        }
    });
    for (int id = 1; id <= n; id++)
        EXPECT_EQ(send(a, packet(100, id)), NO_ERROR) << id;
    done = true;
    reader.join();
    return ids;
}

TEST(Parallel, DropAndDupFaultsApplyAsConfigured)
{
    hmach m;
    std::string dir = twoports(&m, {"--drop-nth", "3", "--dup-nth", "5"});
    ASSERT_NE(dir, "");
    int a, b;
    ASSERT_EQ(paron(1, &a), NO_ERROR);
    ASSERT_EQ(paron(2, &b), NO_ERROR);
    EXPECT_EQ(carry(a, b, 7), (std::vector<int>{1, 2, 4, 5, 5, 6, 7}));

    // Random faults: the file is read again when it changes; selecting the port
    // again restarts the count and the draws, so the same seed drops the same ones.
    ASSERT_EQ(hparfaults(dir, "drop 0.2\ndup 0.1\nseed 7\n"), 0);
    std::vector<int> runs[2];
    for (auto &r : runs) {
        ASSERT_EQ(control(a, 2009, {1}), NO_ERROR);
        r = carry(a, b, 200);
    }
    EXPECT_EQ(runs[0], runs[1]) << "seed 7";
    std::vector<int> seen;
    int dups = 0;
    for (int id : runs[0]) {
        if (!seen.empty() && seen.back() == id)
            dups++;
        else
            seen.push_back(id);
    }
    EXPECT_GT(dups, 0) << "seed 7";
    EXPECT_LT(seen.size(), 200u) << "seed 7";
    EXPECT_GT(seen.size(), 120u) << "seed 7";
    dosclose(a);
    dosclose(b);
}
