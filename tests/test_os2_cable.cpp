// The simulated null-modem cable seen from the two ttys it links: a sending end
// holds no more than a real port's queue would before the line has carried it.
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
