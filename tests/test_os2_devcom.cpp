// COM ports through the handle calls: on a bare pty pair, and across the simulated
// null-modem cable (qmcable) between two ports of one machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "harness/harness.h"
#include "os2/os2.h"
#include "os2com.h"

using bytes = std::vector<uint8_t>;
using steady = std::chrono::steady_clock;

// Tests the COM port calls from both sides: against a bare pty whose master the test reads and
// writes itself, and across a simulated cable joining two ports of one machine. A machine is
// built, made current with hbecome and initialised with osinit before a port is opened through
// comsetup, which leaves it with the timeouts the test chose. put and drain then move bytes
// through handles, masterread takes them from the pty master, and pattern supplies data in which a
// lost or changed byte shows up on comparison. Elapsed times are checked against lower bounds
// only, so a slow host does not fail them.
static long long msince(steady::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0).count();
}

static bytes pattern(size_t n, unsigned salt = 0)
{
    bytes b(n);
    // Multiplying by 7 runs through all 256 byte values before repeating, and i >> 8 shifts each
    // block of 256 by one more: index 0 gives 0 and index 256 gives 1 (with salt 0), so a slip of
    // a whole block is noticed too.
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(i * 7 + salt + (i >> 8));
    return b;
}

// Opens and configures a port the way the program does: baud, 8N1, then the DCB
// with the timeouts (hundredths), DTR and RTS/CTS handshaking.
static int comsetup(const char *name, int baud, int wtimeout, int rtimeout, int *h)
{
    int rc = comopen(name, baud, h);
    if (rc != NO_ERROR)
        return rc;
    uint8_t dcb[11];
    size_t len = 0;
    rc = dosdevioctl(*h, 1, 0x73, nullptr, 0, dcb, sizeof dcb, &len);
    // A call that succeeds but returns other than 11 bytes counts as a failure, because the bytes
    // edited below would not all have come from the port.
    if (rc != NO_ERROR || len != 11)
        return rc ? rc : ERROR_GEN_FAILURE;
    // Each timeout is a 16-bit word, low byte first: 1000 hundredths (ten seconds) is stored as
    // 0xE8, 0x03.
    dcb[0] = (uint8_t)wtimeout;
    dcb[1] = (uint8_t)(wtimeout >> 8);
    dcb[2] = (uint8_t)rtimeout;
    dcb[3] = (uint8_t)(rtimeout >> 8);
    // Bits 0 and 3 go on and bit 1 off, and in the next byte bit 7 goes on and bit 6 off. The
    // other bits go back as the port reported them, which is why the block is read before it is
    // written.
    dcb[4] = (uint8_t)((dcb[4] | 0x09) & ~0x02);
    dcb[5] = (uint8_t)((dcb[5] | 0x80) & ~0x40);
    return dosdevioctl(*h, 1, 0x53, dcb, sizeof dcb, nullptr, 0, nullptr);
}

// Reads until n bytes came or one read brought nothing (the line fell silent for a
// whole read timeout).
static bytes drain(int h, size_t n)
{
    bytes got;
    uint8_t buf[4096];
    while (got.size() < n) {
        // Never asks for more than is still missing, so surplus bytes stay in the port for a later
        // read and the result cannot exceed n.
        size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        size_t k = 0;
        if (dosread(h, buf, want, &k) != NO_ERROR || k == 0)
            break;
        got.insert(got.end(), buf, buf + k);
    }
    return got;
}

static int put(int h, const bytes &b)
{
    size_t n = 0;
    int rc = doswrite(h, b.data(), b.size(), &n);
    // A short write that reports NO_ERROR becomes -1, so 0 means the whole block was taken.
    return rc != NO_ERROR ? rc : n == b.size() ? 0 : -1;
}

// ---- a bare pty pair ----

struct ptyport {
    hmach m;
    int master = -1;
    std::string slave;
};

// A machine whose COM1 is the slave of a new pty pair (left cooked, as a fresh
// tty is, so the port has to make it raw).
static void makeptyport(ptyport *p, const char *name = "com1")
{
    // The ASSERT macros return without a value and so need a void function; the finished port
    // comes back through p.
    ASSERT_EQ(hmachine(&p->m, "m"), 0);
    ASSERT_EQ(hbecome(&p->m), 0);
    osinit();
    // Non-blocking, so masterread can poll against its own deadline instead of hanging when the
    // port sends nothing.
    p->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(p->master, 0);
    ASSERT_EQ(grantpt(p->master), 0);
    // The slave of a new pair is locked, and opening it fails until this call.
    ASSERT_EQ(unlockpt(p->master), 0);
    p->slave = ptsname(p->master);
    std::string link = p->m.prefix + "/dosdevices/" + name;
    // symlink refuses an existing name, so a link already there has to go first; if there is none,
    // the failed unlink does not matter.
    unlink(link.c_str());
    ASSERT_EQ(symlink(p->slave.c_str(), link.c_str()), 0);
}

static bytes masterread(int fd, size_t n)
{
    bytes got;
    auto t0 = steady::now();
    // Gives up after five seconds and returns what it has. A single read may bring more than n
    // bytes, so a caller comparing the result also catches surplus output.
    while (got.size() < n && msince(t0) < 5000) {
        uint8_t buf[4096];
        ssize_t k = read(fd, buf, sizeof buf);
        if (k > 0)
            got.insert(got.end(), buf, buf + k);
        else
            usleep(1000);
    }
    return got;
}

TEST(ComPty, ConfiguresRawLineAndRestoresSettingsAtClose)
{
    ptyport p;
    makeptyport(&p);
    struct termios before;
    // On Linux the master reports the settings of the slave's line, so the test can watch what the
    // port does to them without opening the slave itself.
    ASSERT_EQ(tcgetattr(p.master, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh pty should be cooked";
    int h;
    ASSERT_EQ(comsetup("COM1", 57600, 30, 50, &h), NO_ERROR);
    struct termios t;
    ASSERT_EQ(tcgetattr(p.master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B57600);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_FALSE(t.c_oflag & OPOST);
    uint8_t dcb[11];
    size_t len;
    ASSERT_EQ(dosdevioctl(h, 1, 0x73, nullptr, 0, dcb, sizeof dcb, &len), NO_ERROR);
    EXPECT_EQ(dcb[2] | dcb[3] << 8, 50) << "the DCB keeps the timeouts it was given";
    ASSERT_EQ(dosclose(h), NO_ERROR);
    ASSERT_EQ(tcgetattr(p.master, &t), 0);
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(t.c_cflag, before.c_cflag);
    close(p.master);
}

TEST(ComPty, BaudRatesOfTheSpeedTable)
{
    ptyport p;
    makeptyport(&p);
    int h;
    ASSERT_EQ(comsetup("COM1", 57600, 30, 50, &h), NO_ERROR);
    // The order matters: 12345 is refused and must leave the rate of the row before it, B2400, in
    // force.
    struct { int baud; int rc; speed_t code; } cases[] = {
        {9600, NO_ERROR, B9600}, {19200, NO_ERROR, B19200}, {57600, NO_ERROR, B57600},
        {2400, NO_ERROR, B2400}, {12345, ERROR_INVALID_PARAMETER, B2400},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.baud);
        // The rate travels as a 16-bit word, low byte first: 57600 is 0x00, 0xE1. A rate above
        // 65535 would not fit this call.
        uint8_t rate[2] = {(uint8_t)c.baud, (uint8_t)(c.baud >> 8)};
        EXPECT_EQ(dosdevioctl(h, 1, 0x41, rate, 2, nullptr, 0, nullptr), c.rc);
        struct termios t;
        ASSERT_EQ(tcgetattr(p.master, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.code);
    }
    dosclose(h);
    close(p.master);
}

TEST(ComPty, BytesPassBothWaysUntranslated)
{
    ptyport p;
    makeptyport(&p);
    int h;
    ASSERT_EQ(comsetup("COM1", 57600, 30, 50, &h), NO_ERROR);
    bytes out = pattern(3000);  // every byte value, CR, LF, ^C, XON and XOFF among them
    ASSERT_EQ(put(h, out), 0);
    EXPECT_EQ(masterread(p.master, out.size()), out);
    bytes in = pattern(3000, 99);
    ASSERT_EQ(write(p.master, in.data(), in.size()), (ssize_t)in.size());
    EXPECT_EQ(drain(h, in.size()), in);
    dosclose(h);
    close(p.master);
}

TEST(ComPty, ReadReturnsWhatArrivedAfterItsTimeout)
{
    ptyport p;
    makeptyport(&p);
    int h;
    ASSERT_EQ(comsetup("COM1", 57600, 30, 30, &h), NO_ERROR);
    // Ten bytes are asked for while none or three are there, so the read can never be filled and
    // has to last its full 30 hundredths, 300 ms, even with three bytes in hand.
    for (size_t sent : {0, 3}) {
        SCOPED_TRACE(sent);
        bytes b = pattern(sent);
        if (sent) {
            ASSERT_EQ(write(p.master, b.data(), sent), (ssize_t)sent);
        }
        uint8_t buf[16];
        size_t got = 99;
        auto t0 = steady::now();
        EXPECT_EQ(dosread(h, buf, 10, &got), NO_ERROR);
        EXPECT_GE(msince(t0), 300);
        ASSERT_EQ(got, sent);
        EXPECT_EQ(bytes(buf, buf + got), b);
    }
    // With the far end gone the line is silent, not failing at once: a caller that
    // retries must not spin.
    close(p.master);
    uint8_t buf[4];
    size_t got = 99;
    auto t0 = steady::now();
    // The return code is left open here; what counts is that the call lasts its 300 ms and sets
    // the count, preset to 99, to zero.
    dosread(h, buf, sizeof buf, &got);
    EXPECT_GE(msince(t0), 300);
    EXPECT_EQ(got, 0u);
    dosclose(h);
}

TEST(ComPty, HeldPortRefusesASecondOpen)
{
    ptyport p;
    makeptyport(&p);
    int h, h2 = -1;
    ASSERT_EQ(comsetup("COM1", 57600, 30, 50, &h), NO_ERROR);
    // Opened directly rather than through comsetup, so that h2 shows whether a refused open leaves
    // the caller's handle untouched.
    int rc = dosopen("COM1", &h2, OPEN_ACTION_OPEN_IF_EXISTS,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
    EXPECT_TRUE(rc == ERROR_SHARING_VIOLATION || rc == ERROR_OPEN_FAILED) << rc;
    EXPECT_EQ(h2, -1);
    ASSERT_EQ(dosclose(h), NO_ERROR);
    ASSERT_EQ(comsetup("COM1", 57600, 30, 50, &h), NO_ERROR) << "free again after close";
    dosclose(h);
    close(p.master);
}

TEST(ComPty, MissingOrUnfitDeviceFails)
{
    ptyport p;
    makeptyport(&p);
    std::string link = p.m.prefix + "/dosdevices/com3";
    std::string plain = p.m.prefix + "/plainfile";
    {
        FILE *f = fopen(plain.c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    // The plain file does exist, so its row separates a device that is found but unusable from one
    // that is not found.
    struct { const char *target; int rc; } cases[] = {
        {nullptr, ERROR_FILE_NOT_FOUND},                 // no link at all
        {"/nonexistent/ttyQM9", ERROR_FILE_NOT_FOUND},   // link to nothing
        {plain.c_str(), ERROR_OPEN_FAILED},              // not a tty
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.target ? c.target : "(no link)");
        unlink(link.c_str());
        if (c.target) {
            ASSERT_EQ(symlink(c.target, link.c_str()), 0);
        }
        int h = -1;
        EXPECT_EQ(dosopen("COM3", &h, OPEN_ACTION_OPEN_IF_EXISTS, 0x12), c.rc);
        EXPECT_EQ(h, -1);
    }
    close(p.master);
}

// ---- across the simulated cable ----

// One machine whose COM1 and COM2 are the two ends of a cable.
static hproc *cable(hmach *m, int baud, const std::vector<std::string> &faults,
                    const char *a = "com1", const char *b = "com2", bool fresh = true)
{
    // With fresh false the machine must already be set up and current; this is how a second cable
    // is added to it.
    if (fresh) {
        EXPECT_EQ(hmachine(m, "m"), 0);
        EXPECT_EQ(hbecome(m), 0);
        osinit();
    }
    return hserial(m, m, baud, faults, a, b);
}

TEST(ComCable, CarriesNoFasterThanTheLineRate)
{
    hmach m;
    ASSERT_TRUE(cable(&m, 9600, {}));
    int a, b;
    // Ten-second timeouts against the roughly two seconds the block needs, so the slow line is not
    // mistaken for a silent one.
    ASSERT_EQ(comsetup("COM1", 9600, 1000, 1000, &a), NO_ERROR);
    ASSERT_EQ(comsetup("COM2", 9600, 1000, 1000, &b), NO_ERROR);
    bytes block = pattern(2000);
    auto t0 = steady::now();
    ASSERT_EQ(put(a, block), 0);
    EXPECT_EQ(drain(b, block.size()), block);
    // A byte costs ten bit times, start and stop bits included, so the bound is 20000000 / 9600 =
    // 2083 ms.
    EXPECT_GE(msince(t0), 2000 * 10 * 1000 / 9600) << "2000 bytes at 960 bytes a second";
    dosclose(a);
    dosclose(b);
}

TEST(ComCable, SameSeedGivesTheSameDamage)
{
    hmach m;
    std::vector<std::string> faults = {"--seed", "7", "--dir", "ab", "--drop", "0.02",
                                       "--flip", "0.02"};
    ASSERT_TRUE(cable(&m, 115200, faults, "com1", "com2"));
    ASSERT_TRUE(cable(&m, 115200, faults, "com3", "com4", false));
    bytes block = pattern(3000);
    bytes got[2];
    // Each pass uses its own cable, COM1 to COM2 and then COM3 to COM4, so both fault sequences
    // start from the seed.
    for (int k = 0; k < 2; k++) {
        int a, b;
        ASSERT_EQ(comsetup(k ? "COM3" : "COM1", 57600, 100, 20, &a), NO_ERROR);
        ASSERT_EQ(comsetup(k ? "COM4" : "COM2", 57600, 100, 20, &b), NO_ERROR);
        ASSERT_EQ(put(a, block), 0);
        // Bytes are missing, so this ends not on the count but when a read stays empty for its 20
        // hundredths.
        got[k] = drain(b, block.size());
        // The other direction was not asked for faults.
        bytes back = pattern(500, 3);
        ASSERT_EQ(put(b, back), 0);
        EXPECT_EQ(drain(a, back.size()), back);
        dosclose(a);
        dosclose(b);
    }
    EXPECT_EQ(got[0], got[1]) << "seed 7";
    EXPECT_LT(got[0].size(), block.size()) << "seed 7: some bytes dropped";
    // At a drop rate of 0.02 about 60 of the 3000 bytes go missing; the limit of 2700 leaves wide
    // room around that.
    EXPECT_GT(got[0].size(), block.size() * 9 / 10) << "seed 7";
    EXPECT_NE(got[0], bytes(block.begin(), block.begin() + got[0].size())) << "seed 7: flips";
}

TEST(ComCable, TargetedFaultsHitExactlyTheirByte)
{
    hmach m;
    ASSERT_TRUE(cable(&m, 115200,
                      {"--dir", "ab", "--drop-at", "100", "--flip-at", "200:3", "--dir", "ba",
                       "--drop-at", "5"}));
    int a, b;
    ASSERT_EQ(comsetup("COM1", 57600, 100, 20, &a), NO_ERROR);
    ASSERT_EQ(comsetup("COM2", 57600, 100, 20, &b), NO_ERROR);
    bytes out = pattern(400);
    bytes want = out;
    // Bit 3 is 0x08. The flip comes before the erase because the offsets count bytes as sent: with
    // byte 100 already removed, byte 200 would sit at index 199.
    want[200] ^= 0x08;
    want.erase(want.begin() + 100);
    ASSERT_EQ(put(a, out), 0);
    EXPECT_EQ(drain(b, out.size()), want);
    bytes back = pattern(50, 1);
    bytes wantback = back;
    wantback.erase(wantback.begin() + 5);
    ASSERT_EQ(put(b, back), 0);
    EXPECT_EQ(drain(a, back.size()), wantback);
    dosclose(a);
    dosclose(b);
}

TEST(ComCable, OutageLosesTheBytesAfterItsOffset)
{
    hmach m;
    ASSERT_TRUE(cable(&m, 9600, {"--outage-at", "100", "--outage-ms", "100"}));
    int a, b;
    // The read timeout of 300 ms outlasts the 100 ms outage, so drain does not take the gap for
    // the end of the data.
    ASSERT_EQ(comsetup("COM1", 9600, 200, 30, &a), NO_ERROR);
    ASSERT_EQ(comsetup("COM2", 9600, 200, 30, &b), NO_ERROR);
    bytes out = pattern(400);
    ASSERT_EQ(put(a, out), 0);
    bytes got = drain(b, out.size());
    ASSERT_GT(got.size(), 101u);
    // Offset 100 itself still arrives, so the first 101 bytes, 0 to 100, must be intact.
    EXPECT_EQ(bytes(got.begin(), got.begin() + 101), bytes(out.begin(), out.begin() + 101));
    size_t lost = out.size() - got.size();
    EXPECT_GE(lost, 1u);
    // 100 ms at 960 bytes a second is 96 bytes, and one more is allowed for where the outage falls
    // between bytes.
    EXPECT_LE(lost, 97u) << "100 ms at 960 bytes a second";
    // The loss must be one unbroken run: if 96 bytes went, the data resumes at sent byte 197 and
    // matches to the end.
    EXPECT_EQ(bytes(got.begin() + 101, got.end()), bytes(out.begin() + 101 + lost, out.end()));
    dosclose(a);
    dosclose(b);
}

static std::string linkof(const std::string &path)
{
    char buf[512];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    // readlink writes no terminator, so its count sets the length; a link that cannot be read
    // gives an empty string.
    return n < 0 ? "" : std::string(buf, n);
}

TEST(ComCable, PortReopensWithoutBreakingTheCable)
{
    hmach m;
    ASSERT_EQ(hmachine(&m, "m"), 0);
    ASSERT_EQ(hbecome(&m), 0);
    osinit();
    std::string com2 = m.prefix + "/dosdevices/com2";
    std::string before = linkof(com2);
    // The machine was set up above so that the original link could be read before the cable
    // replaced it, hence fresh is false.
    hproc *c = cable(&m, 115200, {}, "com1", "com2", false);
    ASSERT_TRUE(c);
    ASSERT_NE(linkof(com2), before);
    int a, b;
    ASSERT_EQ(comsetup("COM1", 57600, 100, 50, &a), NO_ERROR);
    // COM1 stays open while COM2 is closed and opened again. The salts change with the round, so
    // bytes left over from the first round would not pass as the second's.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(comsetup("COM2", 57600, 100, 50, &b), NO_ERROR);
        bytes there = pattern(300, round), back = pattern(200, round + 50);
        ASSERT_EQ(put(a, there), 0);
        EXPECT_EQ(drain(b, there.size()), there);
        ASSERT_EQ(put(b, back), 0);
        EXPECT_EQ(drain(a, back.size()), back);
        ASSERT_EQ(dosclose(b), NO_ERROR);
    }
    dosclose(a);
    // Stopped, the cable puts the links back rather than leave them pointing at pty
    // numbers the system will hand to something else.
    EXPECT_EQ(hstop(c, 5000), 0);
    EXPECT_EQ(linkof(com2), before);
}
