// How much a serial port takes ahead of its line: the port's transmitter takes a
// write once the one before has left it, and the simulated null-modem cable holds a
// sending end that writes more than that, as a real line would keep it waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness/harness.h"
#include "os2/os2.h"
#include "os2com.h"

namespace {

using steady = std::chrono::steady_clock;

enum {
    BAUD = 9600,         // 960 bytes a second: a Packet stays on the line for a second
    PACKET = 1036,       // the largest Packet
    BLOCKSLACK = 64,     // bytes the relay may still have on the wire when it lets go
    WAIT_MS = 5000,
};

// The tty a port of the machine is linked to, opened raw by the test itself.
int rawend(const hmach *m, const char *port)
{
    std::string link = m->prefix + "/dosdevices/" + port;
    char dev[256];
    ssize_t n = readlink(link.c_str(), dev, sizeof dev - 1);
    if (n <= 0)
        return -1;
    dev[n] = 0;
    int fd = open(dev, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

int writable(int fd)
{
    struct pollfd p = {fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

// Waits until fd's writability is want, under a deadline: 1 when it came.
int waitwritable(int fd, int want, int ms)
{
    auto end = steady::now() + std::chrono::milliseconds(ms);
    while (writable(fd) != want) {
        if (steady::now() > end)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}

int unread(int fd)
{
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

std::vector<uint8_t> drain(int fd, size_t n, int ms)
{
    std::vector<uint8_t> got;
    auto end = steady::now() + std::chrono::milliseconds(ms);
    uint8_t buf[4096];
    while (got.size() < n && steady::now() < end) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
            continue;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0)
            got.insert(got.end(), buf, buf + r);
    }
    return got;
}

// The write timeout of an open port, in hundredths of a second.
int writetimeout(int h, int wtimeout)
{
    uint8_t dcb[11];
    size_t len = 0;
    int rc = dosdevioctl(h, 1, 0x73, nullptr, 0, dcb, sizeof dcb, &len);
    if (rc != NO_ERROR)
        return rc;
    dcb[0] = (uint8_t)wtimeout;
    dcb[1] = (uint8_t)(wtimeout >> 8);
    return dosdevioctl(h, 1, 0x53, dcb, sizeof dcb, nullptr, 0, nullptr);
}

// The port the way the program configures it: baud, 8N1, then the DCB.
int comport(const char *name, int baud, int wtimeout, int *h)
{
    int rc = comopen(name, baud, h);
    return rc != NO_ERROR ? rc : writetimeout(*h, wtimeout);
}

TEST(SerialPort, TakesAWriteOnlyOnceTheOneBeforeHasLeftTheTransmitter)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "m"), 0);
    hpty p;
    ASSERT_EQ(hptyopen(&p, &m, "com1"), 0);
    ASSERT_EQ(hbecome(&m), 0);
    ASSERT_EQ(osinit(), 0);
    int h = -1;
    // The first write spends 1.08 s in the transmitter; the second may wait 0.1 s.
    ASSERT_EQ(comport("COM1", BAUD, 10, &h), NO_ERROR);
    std::vector<uint8_t> first(PACKET), second(PACKET);
    for (int i = 0; i < PACKET; i++) {
        first[i] = (uint8_t)(i * 7);
        second[i] = (uint8_t)(i * 13 + 1);
    }
    size_t n = 0;
    ASSERT_EQ(doswrite(h, first.data(), first.size(), &n), NO_ERROR);
    ASSERT_EQ(n, first.size());
    EXPECT_EQ(doswrite(h, second.data(), second.size(), &n), ERROR_TIMEOUT)
        << "a pty took the second write while the first was still on the line";
    EXPECT_EQ(n, 0u) << "a refused write leaves no part of itself behind";
    // With a deadline beyond the first write's time in the transmitter it goes in.
    ASSERT_EQ(writetimeout(h, 200), NO_ERROR);
    ASSERT_EQ(doswrite(h, second.data(), second.size(), &n), NO_ERROR);
    EXPECT_EQ(n, second.size());
    std::vector<uint8_t> want = first;
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(hptyread(&p, want.size(), WAIT_MS), want);
    dosclose(h);
    hptyclose(&p);
}

TEST(SerialCable, HoldsASendingEndUntilTheLineHasTakenItsLastWrite)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "m"), 0);
    ASSERT_TRUE(hserial(&m, &m, BAUD, {}, "com1", "com2"));
    int a = rawend(&m, "com1"), b = rawend(&m, "com2");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::vector<uint8_t> first(PACKET), second(PACKET);
    for (int i = 0; i < PACKET; i++) {
        first[i] = (uint8_t)(i * 7);
        second[i] = (uint8_t)(i * 13 + 1);
    }
    ASSERT_EQ(write(a, first.data(), first.size()), (ssize_t)first.size());
    // A pty alone would take some 64 KB more before refusing.
    ASSERT_TRUE(waitwritable(a, 0, WAIT_MS)) << "the sending end was never held";
    EXPECT_TRUE(writable(b)) << "the other direction is held too";
    ASSERT_TRUE(waitwritable(a, 1, WAIT_MS)) << "the sending end was never let go";
    EXPECT_GE(unread(b), PACKET - BLOCKSLACK) << "let go before the line carried the write";
    ASSERT_EQ(write(a, second.data(), second.size()), (ssize_t)second.size());
    std::vector<uint8_t> want = first;
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(drain(b, want.size(), WAIT_MS), want);
    close(a);
    close(b);
}

}  // namespace
