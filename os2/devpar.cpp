// QMPAR$, the virtual parallel driver. Its cable is a directory both machines share
// (dosdevices/lptN points to it): each machine binds a datagram socket there as
// end0 or end1 and sends to the other, one Packet per datagram, so boundaries hold
// as the real driver keeps them. The driver is always "installed"; a port is reached
// only after control write 2009 selects it.
#include "os2/bytes.h"
#include "os2/dev.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int paropen(devent *e)
{
    e->fd = -1;
    e->lpt = 0;
    e->held = 0;
    e->cable[0] = e->self[0] = e->peer[0] = 0;
    e->outdel = 0;
    memset(e->acktimes, 0, sizeof e->acktimes);
    memset(e->blasttimes, 0, sizeof e->blasttimes);
    parreadfaults("", &e->faults);
    e->sent = 0;
    e->rng = e->faults.seed;
    e->faultskey[0] = e->faultskey[1] = e->faultskey[2] = -2;  // never a real key
    return NO_ERROR;
}

// The cable directory of LPT n, or "" when the port is not mapped to one that is
// ours alone (anyone who can write into it could speak for the other machine).
static std::string parcabledir(int n, int warn)
{
    std::string link = std::string(osprefix()) + "/dosdevices/lpt" + std::to_string(n);
    std::string dir;
    struct stat st;
    if (sysrealpath(link.c_str(), &dir) != 0 || sysstat(dir.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return "";
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        if (warn)
            fprintf(stderr, "cable directory %s is open to other users; it needs mode 0700\n",
                    dir.c_str());
        return "";
    }
    return dir;
}

static int parsetaddr(struct sockaddr_un *a, const char *path)
{
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    if (strlen(path) >= sizeof a->sun_path)
        return ERROR_FILENAME_EXCED_RANGE;
    strcpy(a->sun_path, path);
    return NO_ERROR;
}

// 1 when a live socket is bound at path (a stale file of a program that died
// refuses connections).
static int parlive(const char *path)
{
    struct sockaddr_un a;
    if (parsetaddr(&a, path) != 0)
        return 0;
    int s = syssocket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    int r = sysconnect(s, (struct sockaddr *)&a, sizeof a);
    sysclose(s);
    return r == 0;
}

// Binds s at path, reclaiming a stale socket file. 0, or 1 when a live end is there.
static int parbind(int s, const char *path)
{
    struct sockaddr_un a;
    if (parsetaddr(&a, path) != 0)
        return 1;
    for (int tries = 0; tries < 2; tries++) {
        if (sysbind(s, (struct sockaddr *)&a, sizeof a) == 0)
            return 0;
        if (errno != EADDRINUSE || parlive(path))
            return 1;
        sysunlink(path);
    }
    return 1;
}

static void parrelease(devent *e)
{
    if (e->fd >= 0) {
        // Name gone first: once closed, a stale-looking file of ours could be
        // reclaimed by another machine, and unlinking it then would remove theirs.
        if (e->held)
            sysunlink(e->self);
        sysclose(e->fd);
    }
    e->fd = -1;
    e->held = 0;
    e->cable[0] = e->self[0] = e->peer[0] = 0;
}

static void parloadfaults(devent *e)
{
    std::string path = std::string(e->cable) + "/faults";
    struct stat st;
    // The clock behind file times ticks coarsely: two rewrites within one tick share
    // a modification time, so the size and the inode count as well.
    long long key[3] = {-1, -1, -1};
    if (sysstat(path.c_str(), &st) == 0) {
        key[0] = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        key[1] = (long long)st.st_size;
        key[2] = (long long)st.st_ino;
    }
    if (!memcmp(key, e->faultskey, sizeof key))
        return;
    memcpy(e->faultskey, key, sizeof key);
    if (parreadfaults(key[0] < 0 ? "" : path.c_str(), &e->faults) != 0)
        fprintf(stderr, "cable faults file %s unreadable; no faults applied\n", path.c_str());
    e->rng = e->faults.seed;
}

// Control write 2009: let go of the old end, take a free end of the new cable.
static int parselect(devent *e, int lpt)
{
    if (lpt < 1 || lpt > 3)
        return ERROR_INVALID_PARAMETER;
    parrelease(e);
    e->lpt = lpt;
    e->sent = 0;
    e->faultskey[0] = e->faultskey[1] = e->faultskey[2] = -2;  // never a real key
    std::string dir = parcabledir(lpt, 1);
    if (dir.empty())
        return NO_ERROR;  // the status record reports the port absent
    if (dir.size() + sizeof "/end0" > sizeof e->self) {
        fprintf(stderr, "cable directory path too long for a socket: %s\n", dir.c_str());
        return ERROR_FILENAME_EXCED_RANGE;
    }
    snprintf(e->cable, sizeof e->cable, "%s", dir.c_str());

    // Two machines selecting at once must not both reclaim the same stale end.
    std::string lockpath = dir + "/lock";
    int lk = sysopen(lockpath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lk >= 0)
        sysflock(lk, LOCK_EX);
    int rc = ERROR_SHARING_VIOLATION;
    for (int end = 0; end < 2 && rc != NO_ERROR; end++) {
        std::string self = dir + "/end" + std::to_string(end);
        std::string peer = dir + "/end" + std::to_string(1 - end);
        int s = syssocket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            rc = oserrno(errno);
            break;
        }
        if (parbind(s, self.c_str()) != 0) {
            sysclose(s);
            continue;
        }
        // A peer that stops reading holds up a write this long, as a driver whose
        // handshake goes unanswered gives up.
        struct timeval tv;
        tv.tv_sec = PAR_WRITEWAIT_MS / 1000;
        tv.tv_usec = (PAR_WRITEWAIT_MS % 1000) * 1000;
        syssetsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        e->fd = s;
        e->held = 1;
        snprintf(e->self, sizeof e->self, "%s", self.c_str());
        snprintf(e->peer, sizeof e->peer, "%s", peer.c_str());
        rc = NO_ERROR;
    }
    if (lk >= 0)
        sysclose(lk);
    if (e->held)
        parloadfaults(e);
    return rc;
}

static void parstatus(devent *e, uint8_t *rec)
{
    memset(rec, 0, PAR_STATBYTES);
    int present[4] = {0};
    for (int n = 1; n <= 3; n++) {
        present[n] = !parcabledir(n, 0).empty();
        put16(rec + 6 + 2 * n, present[n]);
    }
    // Not ready when the selected port has a cable but no end of it could be taken
    // (both in use, or a path too long for a socket).
    int ready = e->lpt == 0 || e->held || !present[e->lpt];
    put16(rec + PAR_STATREADY1, ready ? PAR_READY : 0);
    put16(rec + PAR_STATREADY2, ready ? PAR_READY : 0);
}

static int parcontrol(devent *e, uint8_t *b, size_t n)
{
    switch (n) {
    case PAR_SETDELAY:
        e->outdel = get16(b + 2);
        return NO_ERROR;
    case PAR_ACKMODE:
        for (int i = 0; i < 4; i++)
            e->acktimes[i] = get16(b + 2 + 2 * i);
        return NO_ERROR;
    case PAR_BLASTMODE:
        for (int i = 0; i < 2; i++)
            e->blasttimes[i] = get16(b + 2 + 2 * i);
        return NO_ERROR;
    case PAR_DRVSTATS:
        parstatus(e, b);
        return NO_ERROR;
    default:  // PAR_SELECT
        return parselect(e, get16(b + 2));
    }
}

static int iscontrol(size_t n)
{
    return n == PAR_SETDELAY || n == PAR_ACKMODE || n == PAR_BLASTMODE ||
           n == PAR_DRVSTATS || n == PAR_SELECT;
}

// Uniform draw in [0, 1) from the fault generator (splitmix64).
static double pardraw(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (double)(z >> 11) / 9007199254740992.0;
}

static int parisnth(const long *list, int count, long idx)
{
    for (int i = 0; i < count; i++)
        if (list[i] == idx)
            return 1;
    return 0;
}

static int parsend(devent *e, const void *buf, size_t n)
{
    struct sockaddr_un a;
    if (parsetaddr(&a, e->peer) != 0)
        return ERROR_NOT_READY;
    ssize_t r = syssendto(e->fd, buf, n, 0, (struct sockaddr *)&a, sizeof a);
    if (r == (ssize_t)n)
        return NO_ERROR;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ERROR_TIMEOUT;  // the peer holds its end but does not read
    return ERROR_NOT_READY;    // nobody at the other end
}

int parwrite(devent *e, const void *buf, size_t n, size_t *put)
{
    *put = 0;
    if (iscontrol(n)) {
        // The status record comes back in the caller's buffer, as the driver does it.
        int rc = parcontrol(e, (uint8_t *)const_cast<void *>(buf), n);
        if (rc == NO_ERROR)
            *put = n;
        return rc;
    }
    if (n > PAR_MAXPACKET)
        return ERROR_INVALID_PARAMETER;
    if (!e->held)
        return ERROR_NOT_READY;
    parloadfaults(e);
    const parfaults *f = &e->faults;
    long idx = e->sent + 1;
    uint64_t before = e->rng;
    double rdrop = pardraw(&e->rng), rdup = pardraw(&e->rng);
    int drop = parisnth(f->dropnth, f->ndropnth, idx) || rdrop < f->drop;
    int dup = parisnth(f->dupnth, f->ndupnth, idx) || rdup < f->dup;
    int rc;
    if (drop)
        rc = parlive(e->peer) ? NO_ERROR : ERROR_NOT_READY;
    else
        rc = parsend(e, buf, n);
    if (rc != NO_ERROR) {
        // Not carried, so not counted: faults stay on the Packets the peer could see.
        e->rng = before;
        return rc;
    }
    e->sent = idx;
    if (dup && !drop)
        parsend(e, buf, n);
    *put = n;
    return NO_ERROR;
}

int parread(devent *e, void *buf, size_t n, size_t *got)
{
    return parreadby(e, buf, n, devnowns() + (long long)osscalems(PAR_READWAIT_MS) * 1000000LL, got);
}

int parreadby(devent *e, void *buf, size_t n, long long deadline, size_t *got)
{
    *got = 0;
    if (!e->held) {
        devsleepuntil(deadline);
        return NO_ERROR;
    }
    for (;;) {
        struct sockaddr_un from;
        socklen_t fromlen = sizeof from;
        memset(&from, 0, sizeof from);
        ssize_t r = sysrecvfrom(e->fd, buf, n, MSG_DONTWAIT, (struct sockaddr *)&from, &fromlen);
        if (r >= 0) {
            // Only the other end of this cable speaks on it.
            if (fromlen > offsetof(struct sockaddr_un, sun_path) &&
                strncmp(from.sun_path, e->peer, sizeof from.sun_path) == 0) {
                *got = (size_t)r;
                return NO_ERROR;
            }
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return ERROR_GEN_FAILURE;
        int p = devpoll(e->fd, POLLIN, deadline, nullptr);
        if (p == 0)
            return NO_ERROR;
        if (p < 0)
            return ERROR_GEN_FAILURE;
    }
}

int parclose(devent *e)
{
    parrelease(e);
    return NO_ERROR;
}
