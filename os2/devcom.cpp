// COM1..COM4: the tty that dosdevices/comN points to (a serial port, a USB adapter,
// or the pty of a simulated cable), taken exclusively, raw, with every read and
// write bounded by the timeouts of the device control block.
#include "os2/bytes.h"
#include "os2/dev.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>

// A cable relay briefly takes the lock on its own end to see whether anyone holds
// the port (it then clears an exclusive flag a killed program left behind), so a
// refused lock is tried again for a moment before the port counts as held.
enum { COM_LOCKTRIES = 5, COM_LOCKPAUSE_MS = 10, COM_BUSYWAIT_MS = 500, COM_BUSYPAUSE_MS = 50 };

static int comlock(int fd)
{
    for (int i = 0; i < COM_LOCKTRIES; i++) {
        if (sysflock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK)
            return ERROR_OPEN_FAILED;
        devsleepuntil(devnowns() + COM_LOCKPAUSE_MS * 1000000LL);
    }
    return ERROR_SHARING_VIOLATION;
}

static int comopenerr(int err)
{
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return ERROR_FILE_NOT_FOUND;
    case EBUSY:  // another program set the tty exclusive
        return ERROR_SHARING_VIOLATION;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_OPEN_FAILED;
    }
}

// Raw 8N1; the receiver on, modem status lines ignored (a null-modem cable often
// leaves carrier detect unwired).
static void comraw(struct termios *t)
{
    t->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                    IXANY | INPCK);
    t->c_oflag &= ~OPOST;
    t->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t->c_cflag |= CS8 | CREAD | CLOCAL;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

// The port's transmitter, per handle slot (devtab[i]): when the bytes written so far
// have left it, and how long one character takes at the tty's settings. A write goes
// in once the one before has left, as a UART driver's queue takes little more than
// the write at hand; a pty alone would take some 12 KB at once, and a program that
// times its waits from its writes (a chunk's end behind a whole chunk, then the
// verdict awaited) would wait for seconds of line it took for sent. Under the test
// time factor the transmitter runs that much faster, like the program's own sleeps
// (tests that relay ptys without a line rate stay quick).
static long long txfree[DEV_MAXHANDLES];   // monotonic ns
static long long charns[DEV_MAXHANDLES];   // ns a character takes; 0 = rate unknown

static int slotof(const devent *e)
{
    return (int)(e - devtab);
}

static const struct { int baud; speed_t code; } comrates[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400}, {57600, B57600},
};

// Start bit, data bits, parity bit, stop bits, at the tty's output speed.
static void comsetpace(devent *e, const struct termios *t)
{
    int baud = 0;
    speed_t code = cfgetospeed(t);
    for (const auto &r : comrates)
        if (r.code == code)
            baud = r.baud;
    static const int sizes[] = {5, 6, 7, 8};
    int csize = (t->c_cflag & CSIZE) == CS5 ? 0 : (t->c_cflag & CSIZE) == CS6 ? 1
              : (t->c_cflag & CSIZE) == CS7 ? 2 : 3;
    int bits = 1 + sizes[csize] + ((t->c_cflag & PARENB) ? 1 : 0) + ((t->c_cflag & CSTOPB) ? 2 : 1);
    int s = slotof(e);
    charns[s] = baud > 0 ? (long long)bits * 1000000000LL / baud / ostimescale() : 0;
    txfree[s] = 0;
}

static void comdefaultdcb(uint8_t *d)
{
    put16(d + 0, DCB_DEFWTIMEOUT);
    put16(d + 2, DCB_DEFRTIMEOUT);
    d[4] = 0x01;  // DTR on
    d[5] = 0x40;  // RTS on
    d[6] = 0x02;  // normal read timeout processing
    d[7] = 0;     // error replacement character
    d[8] = 0;     // break replacement character
    d[9] = 0x11;  // XON
    d[10] = 0x13; // XOFF
}

// What the last failed open of each port met, for the user: the program's own
// message names only COMn, and nothing else would point at the Linux device.
static std::string comwhy[5];

const char *oscomfailure(int n)
{
    return n >= 1 && n <= 4 ? comwhy[n].c_str() : "";
}

// Records why port n failed to open and passes rc on.
static int comfail(int n, const std::string &link, const char *why, int rc)
{
    char dev[4096];
    ssize_t len = sysreadlink(link.c_str(), dev, sizeof dev - 1);
    std::string name = len > 0 ? std::string(dev, (size_t)len) : link;
    comwhy[n] = "COM" + std::to_string(n) + " is " + name + ": " + why;
    return rc;
}

int comopen(devent *e, int n)
{
    std::string path = std::string(osprefix()) + "/dosdevices/com" + std::to_string(n);
    struct stat st;
    if (syslstat(path.c_str(), &st) != 0)
        return comfail(n, path, "not mapped (no such link)", ERROR_FILE_NOT_FOUND);
    // A tty refused as busy may carry the exclusive flag of a program killed while
    // holding it; a cable relay clears that within a fifth of a second, so ask again
    // for a moment before calling the port held.
    long long busyuntil = devnowns() + COM_BUSYWAIT_MS * 1000000LL;
    int fd;
    for (;;) {
        fd = sysopen(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != EBUSY || devnowns() >= busyuntil)
            break;
        devsleepuntil(devnowns() + COM_BUSYPAUSE_MS * 1000000LL);
    }
    if (fd < 0) {
        int err = errno;
        return comfail(n, path, strerror(err), comopenerr(err));
    }
    struct termios t;
    if (systcgetattr(fd, &t) != 0) {
        int err = errno;
        sysclose(fd);
        return comfail(n, path, strerror(err), ERROR_OPEN_FAILED);  // not a tty
    }
    int rc = comlock(fd);
    if (rc != 0) {
        sysclose(fd);
        return comfail(n, path, "held by another program", rc);
    }
    // Root ignores the exclusive flag, hence the lock above as well.
    sysioctl(fd, TIOCEXCL, nullptr);
    e->saved = t;
    comraw(&t);
    if (systcsetattr(fd, TCSANOW, &t) != 0) {
        int err = errno;
        sysioctl(fd, TIOCNXCL, nullptr);
        sysclose(fd);
        return comfail(n, path, strerror(err), ERROR_OPEN_FAILED);
    }
    // A port just opened holds nothing old: bytes that reached a tty nobody had
    // open (a cable's pty keeps them) are not this session's.
    systcflush(fd, TCIFLUSH);
    comwhy[n].clear();
    e->fd = fd;
    comdefaultdcb(e->dcb);
    comsetpace(e, &t);
    return NO_ERROR;
}

static long long comdeadline(const uint8_t *dcb, int off)
{
    return devnowns() + (long long)get16(dcb + off) * 10000000LL;  // hundredths -> ns
}

enum { COM_DRAINPOLL_MS = 10 };

int comclose(devent *e)
{
    // Output held up by flow control (a peer that never raises CTS) would make the
    // last close wait for the driver's closing delay, 30 s by default: it gets the
    // write timeout to leave, then is dropped.
    long long deadline = comdeadline(e->dcb, 0);
    int queued = 0;
    while (sysioctl(e->fd, TIOCOUTQ, &queued) == 0 && queued > 0 && devnowns() < deadline) {
        long long next = devnowns() + COM_DRAINPOLL_MS * 1000000LL;
        devsleepuntil(next < deadline ? next : deadline);
    }
    // Only output still held up is dropped: on a pty a flush would also throw away
    // what the other end has not read yet, such as the answer written last.
    if (queued > 0)
        systcflush(e->fd, TCOFLUSH);
    // The exclusive flag outlives the descriptor when something else (a cable
    // relay) keeps the tty open, so clear it before letting go.
    sysioctl(e->fd, TIOCNXCL, nullptr);
    systcsetattr(e->fd, TCSANOW, &e->saved);
    sysclose(e->fd);
    e->fd = -1;
    return NO_ERROR;
}

int comread(devent *e, void *buf, size_t n, size_t *got)
{
    uint8_t *b = (uint8_t *)buf;
    size_t have = 0;
    int rc = NO_ERROR;
    long long deadline = comdeadline(e->dcb, 2);
    while (have < n) {
        ssize_t r = sysread(e->fd, b + have, n - have);
        if (r > 0) {
            have += (size_t)r;
            continue;
        }
        if (r < 0 && errno == EAGAIN) {
            short ev = 0;
            int p = devpoll(e->fd, POLLIN, deadline, &ev);
            if (p == 0)
                break;
            if (p > 0 && (ev & POLLIN))
                continue;
            if (p > 0 && (ev & POLLHUP)) {
                // The other end of a pty went away: a cable pulled out. Silence
                // until the timeout, as a real line would give.
                e->hup = 1;
                devsleepuntil(deadline);
                break;
            }
            rc = ERROR_GEN_FAILURE;
            devsleepuntil(deadline);
            break;
        }
        // End of file or EIO: the line is gone (pty without master, adapter
        // unplugged); wait out the timeout so a caller's retries don't spin.
        if (r < 0 && errno != EIO && errno != ENODEV)
            rc = ERROR_GEN_FAILURE;
        else
            e->hup = 1;
        devsleepuntil(deadline);
        break;
    }
    *got = have;
    return rc;
}

int comreadsome(devent *e, void *buf, size_t n, long ms, size_t *got)
{
    *got = 0;
    long long deadline = devnowns() + (ms > 0 ? ms : 0) * 1000000LL;
    for (;;) {
        ssize_t r = sysread(e->fd, buf, n);
        if (r > 0) {
            *got = (size_t)r;
            return NO_ERROR;
        }
        if (r == 0 || (r < 0 && (errno == EIO || errno == ENODEV))) {
            // The line is gone: a poll would report it readable at once, for ever.
            e->hup = 1;
            devsleepuntil(deadline);
            return NO_ERROR;
        }
        if (r < 0 && errno != EAGAIN)
            return ERROR_GEN_FAILURE;
        short ev = 0;
        int p = devpoll(e->fd, POLLIN, deadline, &ev);
        if (p == 0)
            return NO_ERROR;
        if (p < 0 || !(ev & POLLIN)) {
            // A line that is gone (a pty without its master, an adapter unplugged)
            // gives silence until the deadline, as a real line would.
            if (p > 0 && (ev & POLLHUP))
                e->hup = 1;
            devsleepuntil(deadline);
            return p < 0 ? ERROR_GEN_FAILURE : NO_ERROR;
        }
    }
}

int comwrite(devent *e, const void *buf, size_t n, size_t *put)
{
    const uint8_t *b = (const uint8_t *)buf;
    size_t done = 0;
    int rc = NO_ERROR;
    long long deadline = comdeadline(e->dcb, 0);
    int slot = slotof(e);
    if (charns[slot] > 0 && txfree[slot] > devnowns()) {
        // A queue still full at the deadline takes nothing.
        if (txfree[slot] > deadline) {
            devsleepuntil(deadline);
            *put = 0;
            return ERROR_TIMEOUT;
        }
        devsleepuntil(txfree[slot]);
    }
    while (done < n) {
        ssize_t w = syswrite(e->fd, b + done, n - done);
        if (w > 0) {
            done += (size_t)w;
            continue;
        }
        if (w < 0 && errno == EAGAIN) {
            short ev = 0;
            int p = devpoll(e->fd, POLLOUT, deadline, &ev);
            if (p == 0) {
                rc = ERROR_TIMEOUT;
                break;
            }
            if (p > 0 && (ev & POLLOUT))
                continue;
        }
        rc = ERROR_GEN_FAILURE;
        break;
    }
    if (charns[slot] > 0 && done > 0) {
        long long now = devnowns();
        txfree[slot] = (txfree[slot] > now ? txfree[slot] : now) + (long long)done * charns[slot];
    }
    *put = done;
    return rc;
}

static speed_t combaud(int baud)
{
    for (const auto &r : comrates)
        if (r.baud == baud)
            return r.code;
    return B0;
}

static int comsetbaud(devent *e, const uint8_t *parm, size_t parmlen)
{
    if (!parm || parmlen < 2)
        return ERROR_INVALID_PARAMETER;
    speed_t code = combaud(get16(parm));
    if (code == B0)
        return ERROR_INVALID_PARAMETER;
    struct termios t;
    if (systcgetattr(e->fd, &t) != 0)
        return ERROR_GEN_FAILURE;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (systcsetattr(e->fd, TCSANOW, &t) != 0)
        return ERROR_GEN_FAILURE;
    comsetpace(e, &t);
    return NO_ERROR;
}

// parm: data bits (5-8), parity (0 none, 1 odd, 2 even), stop bits (0 one, 2 two;
// 1 for one and a half is taken as two).
static int comsetline(devent *e, const uint8_t *parm, size_t parmlen)
{
    if (!parm || parmlen < 3)
        return ERROR_INVALID_PARAMETER;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (parm[0] < 5 || parm[0] > 8 || parm[1] > 2 || parm[2] > 2)
        return ERROR_INVALID_PARAMETER;
    struct termios t;
    if (systcgetattr(e->fd, &t) != 0)
        return ERROR_GEN_FAILURE;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= sizes[parm[0] - 5];
    if (parm[1] == 1)
        t.c_cflag |= PARENB | PARODD;
    if (parm[1] == 2)
        t.c_cflag |= PARENB;
    if (parm[2] != 0)
        t.c_cflag |= CSTOPB;
    if (systcsetattr(e->fd, TCSANOW, &t) != 0)
        return ERROR_GEN_FAILURE;
    comsetpace(e, &t);
    return NO_ERROR;
}

// Takes the timeouts, DTR and the RTS/CTS handshake of a DCB; the other bits are
// kept for the next query and change nothing.
static int comsetdcb(devent *e, const uint8_t *parm, size_t parmlen)
{
    if (!parm || parmlen < DCB_BYTES)
        return ERROR_INVALID_PARAMETER;
    struct termios t;
    if (systcgetattr(e->fd, &t) != 0)
        return ERROR_GEN_FAILURE;
    uint8_t f1 = parm[4], f2 = parm[5];
    if ((f1 & DCB_CTSOUT) || (f2 & DCB_RTSMASK) == DCB_RTSINPUT)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    if (systcsetattr(e->fd, TCSANOW, &t) != 0)
        return ERROR_GEN_FAILURE;
    // Best effort: a pty has no modem lines.
    int dtr = TIOCM_DTR;
    if ((f1 & DCB_DTRMASK) == 1)
        sysioctl(e->fd, TIOCMBIS, &dtr);
    else if ((f1 & DCB_DTRMASK) == 0)
        sysioctl(e->fd, TIOCMBIC, &dtr);
    memcpy(e->dcb, parm, DCB_BYTES);
    return NO_ERROR;
}

int comioctl(devent *e, int function, void *parm, size_t parmlen, void *data,
             size_t datamax, size_t *datalen)
{
    switch (function) {
    case ASYNC_SETBAUD:
        return comsetbaud(e, (const uint8_t *)parm, parmlen);
    case ASYNC_SETLINECTRL:
        return comsetline(e, (const uint8_t *)parm, parmlen);
    case ASYNC_SETDCB:
        return comsetdcb(e, (const uint8_t *)parm, parmlen);
    case ASYNC_GETDCB:
        if (!data || datamax < DCB_BYTES)
            return ERROR_INVALID_PARAMETER;
        memcpy(data, e->dcb, DCB_BYTES);
        if (datalen)
            *datalen = DCB_BYTES;
        return NO_ERROR;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}
