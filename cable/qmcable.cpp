// qmcable: the cables between two machines (prefixes) on one host.
//
// serial: a null-modem cable made of two pty pairs. Each prefix's dosdevices/comN
// points to the slave end of one pair; the relay carries bytes between the two
// masters at the line rate (baud/10 bytes per second each way), with the faults
// asked for, until SIGTERM or SIGINT. It holds both slave ends open itself, so a
// program may close and reopen its port without breaking the cable.
//
// parallel: a cable directory for the virtual parallel driver, with its faults
// file, linked into both prefixes as lptN; nothing keeps running.
#include "os2/os2int.h"
#include "qmversion.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

static const char usage[] =
    "usage: qmcable serial [--baud N] PREFIX:comN PREFIX:comN [faults]\n"
    "       qmcable parallel DIR PREFIX:lptN PREFIX:lptN [faults]\n"
    "\n"
    "serial: relays two ptys at the line rate until SIGTERM or SIGINT; prints\n"
    "\"qmcable ready\" once both prefixes' dosdevices/comN point to their ends.\n"
    "  --baud N        line rate in bits per second, 10 bits a byte (default 57600)\n"
    "  --seed N        seed of the random faults (default 1); same seed, same faults\n"
    "  --dir ab|ba|both  the direction the fault options after it apply to (default\n"
    "                  both; ab = from the first prefix to the second)\n"
    "  --drop P        drop each byte with probability P\n"
    "  --flip P        flip one bit of each byte with probability P\n"
    "  --drop-at N     drop the byte at offset N (0 = the first byte carried that way)\n"
    "  --flip-at N[:B] flip bit B (default 0) of the byte at offset N\n"
    "  --outage-at N   drop every byte after offset N for the time given by\n"
    "  --outage-ms M   (after its --outage-at; default 1000 ms)\n"
    "  Offsets count the bytes each direction has carried since the cable was made;\n"
    "  --drop-at, --flip-at and --outage-at may be repeated.\n"
    "\n"
    "parallel: creates DIR (mode 0700) with its faults file, points both prefixes'\n"
    "dosdevices/lptN to it, prints \"qmcable ready\" and exits.\n"
    "  --drop P        the sending end drops each Packet with probability P\n"
    "  --dup P         the sending end sends each Packet twice with probability P\n"
    "  --seed N        seed of the random faults (default 1)\n"
    "  --drop-nth N    each end drops the Nth Packet it sends (1 = the first)\n"
    "  --dup-nth N     each end sends its Nth Packet twice\n"
    "\n"
    "--help (-h) shows this text, --version (-V) the version.\n";

enum {
    CABLE_DEFBAUD = 57600,
    CABLE_BITSPERBYTE = 10,       // start bit, 8 data bits, stop bit
    CABLE_BLOCKHZ = 200,          // the relay carries about 5 ms of bytes per block
    CABLE_MAXBLOCK = 4096,
    CABLE_QUEUE = 65536,          // bytes a lane holds that wait for the line
    CABLE_DEFOUTAGE_MS = 1000,
    CABLE_SWEEP_MS = 200,         // how often a left-over exclusive flag is cleared
    CABLE_SUNPATH = 108,          // sun_path of a Unix socket, terminator included
};

// One direction of the serial cable.
struct lane {
    int from, to;                 // master fds: bytes read from 'from' go to 'to'
    int hold;                     // the sending end's slave fd, stopped while it is ahead
    int held;                     // 1 while its output is stopped
    uint8_t queue[CABLE_QUEUE];   // bytes read from 'from' that wait for the line (ring)
    size_t qhead, qlen;
    long long queuedat;           // ns when the oldest of them came
    double drop, flip;            // per-byte probabilities
    std::vector<long> dropat;     // byte offsets to drop
    std::vector<std::pair<long, int>> flipat;     // byte offset, bit
    std::vector<std::pair<long, long>> outages;   // byte offset, ms
    uint64_t rng;                 // state of the random faults
    long offset;                  // bytes carried so far
    long long linefree;           // ns (monotonic) when the line has sent what it took
    long long outageend;          // ns until which every byte is lost; 0 none
    uint8_t block[CABLE_MAXBLOCK];// bytes on the line, survivors only
    size_t blen;
    int pending;                  // 1 while a block is on the line
    long long due;                // ns when the pending block has arrived
};

// One end of a cable: a prefix's port link.
struct plug {
    std::string link;             // PREFIX/dosdevices/portN
    std::string target;           // what the link points to now (ours)
    std::string old;              // what it pointed to before, "" when it was missing
    int hadold;
};

static lane lanes[2];             // [0] first prefix -> second, [1] the reverse; main only
static plug plugs[2];             // the two ends; main only
static int baud = CABLE_DEFBAUD;  // bits per second; set by the command line
static volatile sig_atomic_t stopping;  // set by the SIGTERM/SIGINT handler

static long long nowns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void die(const char *what, const char *detail)
{
    fprintf(stderr, "qmcable: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    exit(1);
}

static void usagefail(const char *why)
{
    fprintf(stderr, "qmcable: %s\n%s", why, usage);
    exit(2);
}

// Draw in [0, 1) (splitmix64).
static double draw(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (double)(z >> 11) / 9007199254740992.0;
}

static long numarg(const char *s, const char *opt)
{
    char *end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || *end || v < 0)
        usagefail((std::string("bad number for ") + opt).c_str());
    return v;
}

static double probarg(const char *s, const char *opt)
{
    char *end;
    double p = strtod(s, &end);
    if (*end || !(p >= 0 && p <= 1))
        usagefail((std::string("bad probability for ") + opt).c_str());
    return p;
}

// "PREFIX:kindN" -> prefix and port name ("com1"); n within 1..max.
static void parseplug(const char *arg, const char *kind, int max, std::string *prefix,
                      std::string *port)
{
    const char *colon = strrchr(arg, ':');
    if (!colon || colon == arg)
        usagefail((std::string("expected PREFIX:") + kind + "N, got " + arg).c_str());
    std::string p(colon + 1);
    for (auto &c : p)
        c = (char)tolower((unsigned char)c);
    size_t k = strlen(kind);
    if (p.size() != k + 1 || p.compare(0, k, kind) != 0 || p[k] < '1' || p[k] > '0' + max)
        usagefail((std::string("expected PREFIX:") + kind + "N, got " + arg).c_str());
    *prefix = std::string(arg, colon - arg);
    *port = p;
}

static void mkdirs(const std::string &path, mode_t mode)
{
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (sysmkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            die(("cannot create " + part).c_str(), strerror(errno));
    }
}

static std::string readlinkstr(const std::string &path, int *ok)
{
    char buf[4096];
    ssize_t n = sysreadlink(path.c_str(), buf, sizeof buf - 1);
    *ok = n >= 0;
    return n >= 0 ? std::string(buf, n) : "";
}

// Points PREFIX/dosdevices/port to target, remembering what was there. Only a link
// (or nothing) is replaced: a real file or directory of that name is the user's.
static void plugin(plug *pl, const std::string &prefix, const std::string &port,
                   const std::string &target)
{
    std::string dd = prefix + "/dosdevices";
    mkdirs(dd, 0755);
    pl->link = dd + "/" + port;
    struct stat st;
    if (syslstat(pl->link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        die(("not a link, left alone: " + pl->link).c_str(), nullptr);
    pl->old = readlinkstr(pl->link, &pl->hadold);
    std::string tmp = pl->link + ".qmcable" + std::to_string(getpid());
    sysunlink(tmp.c_str());
    if (syssymlink(target.c_str(), tmp.c_str()) != 0 ||
        sysrename(tmp.c_str(), pl->link.c_str()) != 0)
        die(("cannot link " + pl->link).c_str(), strerror(errno));
    pl->target = target;
}

// Puts back what the link was, unless someone has changed it since: a stale link to
// a pty number the system will give to something else must not outlive the cable.
static void unplug(plug *pl)
{
    if (pl->link.empty())
        return;
    int ok;
    if (readlinkstr(pl->link, &ok) != pl->target || !ok)
        return;
    if (!pl->hadold) {
        sysunlink(pl->link.c_str());
        return;
    }
    std::string tmp = pl->link + ".qmcable" + std::to_string(getpid());
    sysunlink(tmp.c_str());
    if (syssymlink(pl->old.c_str(), tmp.c_str()) == 0)
        sysrename(tmp.c_str(), pl->link.c_str());
}

// Both ends on one port of one prefix would leave a link to a cable end nobody
// can reach.
static void samecheck(const std::string *pre, const std::string *port)
{
    std::string dd[2];
    for (int k = 0; k < 2; k++) {
        // A fresh prefix gets what the program would give it, drive_c included.
        if (osmakeprefix(pre[k]) != 0)
            die(("cannot create the prefix " + pre[k]).c_str(), nullptr);
        if (sysrealpath((pre[k] + "/dosdevices").c_str(), &dd[k]) != 0)
            die(("cannot reach " + pre[k]).c_str(), strerror(errno));
    }
    if (dd[0] == dd[1] && port[0] == port[1])
        die("both ends name the same port", (dd[0] + "/" + port[0]).c_str());
}

static void onsignal(int)
{
    stopping = 1;
}

// ---- serial ----

// A pty pair, raw from the start (a fresh slave echoes and translates), with the
// slave end kept open by us.
static void makepty(int *master, int *slave, std::string *name)
{
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0)
        die("cannot make a pty", strerror(errno));
    char buf[128];
    if (ptsname_r(m, buf, sizeof buf) != 0)
        die("cannot name a pty", strerror(errno));
    int s = sysopen(buf, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0)
        die(("cannot open " + std::string(buf)).c_str(), strerror(errno));
    struct termios t;
    if (tcgetattr(s, &t) != 0)
        die("cannot read pty settings", strerror(errno));
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B57600);
    cfsetospeed(&t, B57600);
    if (tcsetattr(s, TCSANOW, &t) != 0)
        die("cannot set pty raw", strerror(errno));
    *master = m;
    *slave = s;
    *name = buf;
}

static int contains(const std::vector<long> &v, long x)
{
    for (long y : v)
        if (y == x)
            return 1;
    return 0;
}

// Reads all the sending end has written. The pty is drained at once, so it never
// fills and never takes part of a write (which the writer would then send again
// whole, a Packet and a half on the line); the line takes its bytes from the queue.
static void slurp(lane *l, long long now)
{
    while (l->qlen < CABLE_QUEUE) {
        size_t tail = (l->qhead + l->qlen) % CABLE_QUEUE;
        size_t room = tail >= l->qhead ? CABLE_QUEUE - tail : l->qhead - tail;
        if (room > CABLE_QUEUE - l->qlen)
            room = CABLE_QUEUE - l->qlen;
        ssize_t n = sysread(l->from, l->queue + tail, room);
        if (n <= 0)
            return;
        if (l->qlen == 0)
            l->queuedat = now;
        l->qlen += (size_t)n;
    }
}

// Puts the oldest queued bytes, up to one block, on the line. They leave when they
// came or when the line has sent the block before, whichever is later: bytes that
// waited for a busy line follow it back to back, as a UART sends its queue.
static void take(lane *l)
{
    size_t room = (size_t)baud / CABLE_BITSPERBYTE / CABLE_BLOCKHZ;
    if (room < 1)
        room = 1;
    if (room > CABLE_MAXBLOCK)
        room = CABLE_MAXBLOCK;
    size_t n = l->qlen < room ? l->qlen : room;
    if (n == 0)
        return;
    long long start = l->queuedat > l->linefree ? l->queuedat : l->linefree;
    long long bytens = (long long)CABLE_BITSPERBYTE * 1000000000LL;
    l->blen = 0;
    for (size_t i = 0; i < n; i++) {
        long off = l->offset++;
        long long arrive = start + ((long long)(i + 1) * bytens) / baud;
        // Every byte takes its draws, so the random faults depend only on the seed
        // and the byte's offset.
        double rdrop = draw(&l->rng), rflip = draw(&l->rng), rbit = draw(&l->rng);
        int lost = contains(l->dropat, off) || rdrop < l->drop ||
                   (l->outageend && arrive <= l->outageend);
        uint8_t b = l->queue[(l->qhead + i) % CABLE_QUEUE];
        if (!lost) {
            int bit = -1;
            for (auto &f : l->flipat)
                if (f.first == off)
                    bit = f.second;
            if (bit < 0 && rflip < l->flip)
                bit = (int)(rbit * 8);
            if (bit >= 0)
                b ^= (uint8_t)(1 << bit);
            l->block[l->blen++] = b;
        }
        for (auto &o : l->outages)
            if (o.first == off)
                l->outageend = arrive + o.second * 1000000LL;
    }
    l->qhead = (l->qhead + n) % CABLE_QUEUE;
    l->qlen -= n;
    l->due = start + ((long long)n * bytens) / baud;
    l->linefree = l->due;
    l->pending = 1;
}

// The block has arrived: hand it to the far end. A far end whose buffer is full
// (nobody reading the port for a long while) loses the rest, as a UART overruns.
static void deliver(lane *l)
{
    if (l->blen)
        syswrite(l->to, l->block, l->blen);
    l->pending = 0;
    l->blen = 0;
}

// A pty takes some 12 KB of writes ahead of the line (and the queue above takes
// any amount), where a serial driver queues little more than the write at hand: a
// program that times its waits from its writes (a chunk's end written behind the
// chunk, then its verdict awaited) would wait for seconds of line it believes sent.
// So the sending end's output is stopped while any of its bytes waits for the line,
// and a write goes in once the line has taken the one before, as on a real port. A
// write that follows another within the relay's wake-up can still slip in.
static void gate(lane *l)
{
    if (!l->held && l->qlen > 0) {
        if (tcflow(l->hold, TCOOFF) == 0)
            l->held = 1;
    } else if (l->held && l->qlen == 0) {
        if (tcflow(l->hold, TCOON) == 0)
            l->held = 0;
    }
}

// A program killed while holding its port leaves the tty's exclusive flag set, and
// since we keep the tty open it would stay set: clear it whenever nobody holds the
// port's lock.
static void sweep(const int *slaves)
{
    for (int i = 0; i < 2; i++) {
        if (sysflock(slaves[i], LOCK_EX | LOCK_NB) != 0)
            continue;
        sysioctl(slaves[i], TIOCNXCL, nullptr);
        sysflock(slaves[i], LOCK_UN);
    }
}

// SIGTERM and SIGINT only mark the end; they are let through while the relay
// waits, so the links are always put back before exit.
static void catchstop(sigset_t *old)
{
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, old);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

static void relay(const int *slaves, const sigset_t *old)
{
    // Pacing wakes hundreds of times a second; keep each wake-up on time.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);

    long long nextsweep = nowns();
    while (!stopping) {
        long long now = nowns();
        for (auto &l : lanes) {
            slurp(&l, now);
            if (l.pending && now >= l.due)
                deliver(&l);
            if (!l.pending)
                take(&l);
            gate(&l);
        }
        if (now >= nextsweep) {
            sweep(slaves);
            nextsweep = now + CABLE_SWEEP_MS * 1000000LL;
        }
        struct pollfd p[2];
        int np = 0;
        long long wake = nextsweep;
        for (auto &l : lanes) {
            if (l.pending && l.due < wake)
                wake = l.due;
            // Watched even while a block is on the line, so that a write is taken
            // (and the end stopped) at once. A full queue leaves the rest in the pty.
            if (l.qlen < CABLE_QUEUE) {
                p[np].fd = l.from;
                p[np].events = POLLIN;
                p[np].revents = 0;
                np++;
            }
        }
        long long left = wake - nowns();
        if (left < 0)
            left = 0;
        struct timespec ts = {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)};
        ppoll(p, np, &ts, old);
    }
}

static int serialmain(int argc, char **argv)
{
    std::vector<std::string> plugsarg;
    uint64_t seed = 1;
    int dirs = 3;  // bit 0: ab, bit 1: ba
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a.compare(0, 2, "--") != 0) {
            plugsarg.push_back(a);
            continue;
        }
        if (i + 1 >= argc)
            usagefail(("missing value for " + a).c_str());
        const char *v = argv[++i];
        if (a == "--baud") {
            baud = (int)numarg(v, "--baud");
            if (baud < CABLE_BITSPERBYTE)
                usagefail("baud rate too low");
        } else if (a == "--seed") {
            seed = (uint64_t)numarg(v, "--seed");
        } else if (a == "--dir") {
            std::string d = v;
            dirs = d == "ab" ? 1 : d == "ba" ? 2 : d == "both" ? 3 : 0;
            if (!dirs)
                usagefail("--dir takes ab, ba or both");
        } else {
            for (int k = 0; k < 2; k++) {
                if (!(dirs & (1 << k)))
                    continue;
                lane *l = &lanes[k];
                if (a == "--drop") {
                    l->drop = probarg(v, "--drop");
                } else if (a == "--flip") {
                    l->flip = probarg(v, "--flip");
                } else if (a == "--drop-at") {
                    l->dropat.push_back(numarg(v, "--drop-at"));
                } else if (a == "--flip-at") {
                    std::string s = v;
                    size_t c = s.find(':');
                    long bit = c == std::string::npos ? 0 : numarg(s.c_str() + c + 1, "--flip-at");
                    if (bit > 7)
                        usagefail("--flip-at bit must be 0..7");
                    l->flipat.push_back({numarg(s.substr(0, c).c_str(), "--flip-at"), (int)bit});
                } else if (a == "--outage-at") {
                    l->outages.push_back({numarg(v, "--outage-at"), CABLE_DEFOUTAGE_MS});
                } else if (a == "--outage-ms") {
                    if (l->outages.empty())
                        usagefail("--outage-ms belongs after an --outage-at");
                    l->outages.back().second = numarg(v, "--outage-ms");
                } else {
                    usagefail(("unknown option " + a).c_str());
                }
            }
        }
    }
    if (plugsarg.size() != 2)
        usagefail("serial needs two PREFIX:comN");
    std::string pre[2], port[2];
    for (int k = 0; k < 2; k++)
        parseplug(plugsarg[k].c_str(), "com", 4, &pre[k], &port[k]);
    samecheck(pre, port);
    sigset_t old;
    catchstop(&old);

    int masters[2], slaves[2];
    std::string names[2];
    for (int k = 0; k < 2; k++)
        makepty(&masters[k], &slaves[k], &names[k]);
    // The first prefix's port is pty 0: what its program writes comes out of master
    // 0 and goes into master 1, where the second program reads it.
    for (int k = 0; k < 2; k++) {
        lanes[k].from = masters[k];
        lanes[k].to = masters[1 - k];
        lanes[k].hold = slaves[k];
        lanes[k].rng = seed * 2 + (uint64_t)k;
    }
    for (int k = 0; k < 2; k++)
        plugin(&plugs[k], pre[k], port[k], names[k]);
    printf("qmcable ready\n");
    fflush(stdout);
    relay(slaves, &old);
    for (auto &pl : plugs)
        unplug(&pl);
    return 0;
}

// ---- parallel ----

static int parallelmain(int argc, char **argv)
{
    std::vector<std::string> pos;
    std::string faults;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a.compare(0, 2, "--") != 0) {
            pos.push_back(a);
            continue;
        }
        if (i + 1 >= argc)
            usagefail(("missing value for " + a).c_str());
        const char *v = argv[++i];
        if (a == "--drop" && probarg(v, "--drop") >= 0)
            faults += std::string("drop ") + v + "\n";
        else if (a == "--dup" && probarg(v, "--dup") >= 0)
            faults += std::string("dup ") + v + "\n";
        else if (a == "--seed")
            faults += "seed " + std::to_string(numarg(v, "--seed")) + "\n";
        else if (a == "--drop-nth")
            faults += "dropnth " + std::to_string(numarg(v, "--drop-nth")) + "\n";
        else if (a == "--dup-nth")
            faults += "dupnth " + std::to_string(numarg(v, "--dup-nth")) + "\n";
        else
            usagefail(("unknown option " + a).c_str());
    }
    if (pos.size() != 3)
        usagefail("parallel needs DIR and two PREFIX:lptN");
    std::string pre[2], port[2];
    for (int k = 0; k < 2; k++)
        parseplug(pos[k + 1].c_str(), "lpt", 3, &pre[k], &port[k]);
    samecheck(pre, port);

    mkdirs(pos[0], 0700);
    std::string dir;
    struct stat st;
    if (sysrealpath(pos[0].c_str(), &dir) != 0 || sysstat(dir.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        die(("not a directory: " + pos[0]).c_str(), nullptr);
    if (st.st_uid != geteuid())
        die(("cable directory belongs to another user: " + dir).c_str(), nullptr);
    if (syschmod(dir.c_str(), 0700) != 0)
        die(("cannot set mode 0700 on " + dir).c_str(), strerror(errno));
    if ((dir + "/end0").size() >= CABLE_SUNPATH)
        die("cable directory path too long for a socket (about 100 characters at most)",
            dir.c_str());

    std::string tmp = dir + "/faults.tmp";
    FILE *fp = fopen(tmp.c_str(), "w");
    if (!fp || fputs(faults.c_str(), fp) < 0 || fclose(fp) != 0 ||
        sysrename(tmp.c_str(), (dir + "/faults").c_str()) != 0)
        die(("cannot write " + dir + "/faults").c_str(), strerror(errno));

    for (int k = 0; k < 2; k++)
        plugin(&plugs[k], pre[k], port[k], dir);
    printf("qmcable ready\n");
    fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(usage, stdout);
            return 0;
        }
        if (!strcmp(argv[i], "--version") || !strcmp(argv[i], "-V")) {
            printf("qmcable %s\n", QM_VERSION);
            return 0;
        }
    }
    if (argc >= 2 && !strcmp(argv[1], "serial"))
        return serialmain(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "parallel"))
        return parallelmain(argc, argv);
    fputs(usage, stderr);
    return 2;
}
