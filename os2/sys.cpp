// Every system call of the layer: the table of the calls in force, and one wrapper per
// call. A signal (the cable program's SIGTERM handler, a child's SIGCHLD) may
// interrupt any of them; retrying here means no caller has to remember it.
#include "os2/os2int.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

systable systab = {
    [](const char *path, int flags, mode_t mode) { return open(path, flags, mode); },
    close,
    read,
    write,
    lseek,
    flock,
    [](int fd, unsigned long req, void *arg) { return ioctl(fd, req, arg); },
    stat,
    lstat,
    mkdir,
    unlink,
    rename,
    chmod,
    symlink,
    readlink,
    [](int dir, const char *name, int flags, mode_t mode) { return openat(dir, name, flags, mode); },
    fstatat,
    fstat,
    mkdirat,
    unlinkat,
    renameat,
    readlinkat,
    fchmod,
    futimens,
    ftruncate,
    [](int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); },
    realpath,
    getcwd,
    readdir,
    closedir,
    fdopendir,
    fgetxattr,
    fsetxattr,
    flistxattr,
    fremovexattr,
    [](pid_t *pid, const char *path, char *const argv[], char *const envp[]) {
        return posix_spawn(pid, path, nullptr, nullptr, argv, envp);
    },
    waitpid,
    sigaction,
    isatty,
    tcgetattr,
    tcsetattr,
    tcflush,
    socket,
    bind,
    connect,
    setsockopt,
    sendto,
    recvfrom,
    ppoll,
    clock_gettime,
    clock_nanosleep,
    sched_yield,
    getrandom,
    pread,
    pwrite,
    fsync,
    fchown,
    fchownat,
    utimensat,
    symlinkat,
    getpwuid_r,
    getgrgid_r,
    getpwnam_r,
    getgrnam_r,
};

// The call comes as a closure so that a new round reads the table entry again. f must report
// failure as -1 with errno: a call that returns its error number would not be retried here. The
// deduced result type keeps ssize_t counts at full width.
template <class F>
static auto again(F f) -> decltype(f())
{
    decltype(f()) r;
    do
        r = f();
    while (r == -1 && errno == EINTR);
    return r;
}

// ---- files ----

int sysopen(const char *path, int flags, mode_t mode)
{
    return again([&] { return systab.open(path, flags, mode); });
}

// A second close could hit a descriptor number that another thread has received meanwhile, so
// EINTR counts as success; other errors, such as EIO, still reach the caller.
int sysclose(int fd)
{
    int r = systab.close(fd);
    if (r == -1 && errno == EINTR)
        return 0;
    return r;
}

ssize_t sysread(int fd, void *buf, size_t n)
{
    return again([&] { return systab.read(fd, buf, n); });
}

ssize_t syswrite(int fd, const void *buf, size_t n)
{
    return again([&] { return systab.write(fd, buf, n); });
}

off_t syslseek(int fd, off_t off, int whence)
{
    return systab.lseek(fd, off, whence);
}

// Without LOCK_NB a signal does not end the wait for the lock: it starts again until the lock is
// granted or another error comes.
int sysflock(int fd, int op)
{
    return again([&] { return systab.flock(fd, op); });
}

int sysioctl(int fd, unsigned long req, void *arg)
{
    return again([&] { return systab.ioctl(fd, req, arg); });
}

int sysstat(const char *path, struct stat *st)
{
    return again([&] { return systab.stat(path, st); });
}

int syslstat(const char *path, struct stat *st)
{
    return again([&] { return systab.lstat(path, st); });
}

int sysmkdir(const char *path, mode_t mode)
{
    return again([&] { return systab.mkdir(path, mode); });
}

int sysunlink(const char *path)
{
    return again([&] { return systab.unlink(path); });
}

int sysrename(const char *from, const char *to)
{
    return again([&] { return systab.rename(from, to); });
}

int syschmod(const char *path, mode_t mode)
{
    return again([&] { return systab.chmod(path, mode); });
}

int syssymlink(const char *target, const char *path)
{
    return again([&] { return systab.symlink(target, path); });
}

ssize_t sysreadlink(const char *path, char *buf, size_t n)
{
    return again([&] { return systab.readlink(path, buf, n); });
}

int sysopenat(int dir, const char *name, int flags, mode_t mode)
{
    return again([&] { return systab.openat(dir, name, flags, mode); });
}

int sysfstatat(int dir, const char *name, struct stat *st, int flags)
{
    return again([&] { return systab.fstatat(dir, name, st, flags); });
}

int sysfstat(int fd, struct stat *st)
{
    return again([&] { return systab.fstat(fd, st); });
}

int sysmkdirat(int dir, const char *name, mode_t mode)
{
    return again([&] { return systab.mkdirat(dir, name, mode); });
}

int sysunlinkat(int dir, const char *name, int flags)
{
    return again([&] { return systab.unlinkat(dir, name, flags); });
}

int sysrenameat(int fromdir, const char *from, int todir, const char *to)
{
    return again([&] { return systab.renameat(fromdir, from, todir, to); });
}

ssize_t sysreadlinkat(int dir, const char *name, std::string *target)
{
    // A target longer than the buffer comes back cut to its size: grow and read again.
    for (size_t size = 256;; size *= 2) {
        target->resize(size);
        ssize_t n = again([&] { return systab.readlinkat(dir, name, &(*target)[0], size); });
        if (n < 0)
            return n;
        // A result equal to the buffer size may have been cut, so only a smaller one is accepted.
        // A 300-byte target fills 256, is read again with 512 and returns 300; one of exactly 256
        // bytes also takes the second round.
        if ((size_t)n < size) {
            target->resize((size_t)n);
            return n;
        }
    }
}

int sysfchmod(int fd, mode_t mode)
{
    return again([&] { return systab.fchmod(fd, mode); });
}

int sysfutimens(int fd, const struct timespec times[2])
{
    return again([&] { return systab.futimens(fd, times); });
}

int sysftruncate(int fd, off_t len)
{
    return again([&] { return systab.ftruncate(fd, len); });
}

ssize_t syspread(int fd, void *buf, size_t n, off_t off)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = again([&] { return systab.pread(fd, (char *)buf + done, n - done, off + (off_t)done); });
        if (r < 0)
            return r;
        if (r == 0)
            break;
        done += (size_t)r;
    }
    return (ssize_t)done;
}

ssize_t syspwrite(int fd, const void *buf, size_t n, off_t off)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = again([&] {
            return systab.pwrite(fd, (const char *)buf + done, n - done, off + (off_t)done);
        });
        if (r < 0)
            return r;
        if (r == 0) {   // nothing taken and no reason given: say the disk is full
            errno = ENOSPC;
            return -1;
        }
        done += (size_t)r;
    }
    return (ssize_t)done;
}

int sysfsync(int fd)
{
    return again([&] { return systab.fsync(fd); });
}

int sysfchown(int fd, uid_t uid, gid_t gid)
{
    return again([&] { return systab.fchown(fd, uid, gid); });
}

int sysfchownat(int dir, const char *name, uid_t uid, gid_t gid, int flags)
{
    return again([&] { return systab.fchownat(dir, name, uid, gid, flags); });
}

int sysutimensat(int dir, const char *name, const struct timespec times[2], int flags)
{
    return again([&] { return systab.utimensat(dir, name, times, flags); });
}

int syssymlinkat(const char *target, int dir, const char *name)
{
    return again([&] { return systab.symlinkat(target, dir, name); });
}

int sysdup(int fd)
{
    return again([&] { return systab.dupfd(fd); });
}

// Failure is a null pointer here, which again cannot test for. With a null second argument
// realpath allocates the result, so a replacement entry must return memory that free accepts; out
// is written only on success.
int sysrealpath(const char *path, std::string *out)
{
    char *r;
    do
        r = systab.realpath(path, nullptr);
    while (!r && errno == EINTR);
    if (!r)
        return -1;
    *out = r;
    free(r);
    return 0;
}

int sysgetcwd(std::string *out)
{
    char buf[4096];
    if (!systab.getcwd(buf, sizeof buf))
        return -1;
    *out = buf;
    return 0;
}

int syslistdirfd(int fd, std::vector<std::string> *names)
{
    // fdopendir takes the descriptor over, and closedir closes it: hand it a copy
    int own = sysdup(fd);
    if (own < 0)
        return -1;
    DIR *d = systab.fdopendir(own);
    if (!d) {
        int e = errno;
        sysclose(own);
        errno = e;
        return -1;
    }
    // The copy shares its read position with fd, which an earlier listing may have left at the
    // end; without the rewind a second call could return no names.
    rewinddir(d);
    names->clear();
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each read.
        errno = 0;
        struct dirent *e = systab.readdir(d);
        if (!e)
            break;
        if (e->d_name[0] == '.' &&
            (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        names->push_back(e->d_name);
    }
    // closedir may change errno, so the reason the loop ended is kept first. On a read error names
    // keeps what was collected so far.
    int err = errno;
    systab.closedir(d);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

// ---- extended attributes ----

ssize_t sysfgetxattr(int fd, const char *name, void *buf, size_t n)
{
    return again([&] { return systab.fgetxattr(fd, name, buf, n); });
}

int sysfsetxattr(int fd, const char *name, const void *buf, size_t n, int flags)
{
    return again([&] { return systab.fsetxattr(fd, name, buf, n, flags); });
}

ssize_t sysflistxattr(int fd, char *list, size_t n)
{
    return again([&] { return systab.flistxattr(fd, list, n); });
}

int sysfremovexattr(int fd, const char *name)
{
    return again([&] { return systab.fremovexattr(fd, name); });
}

// ---- users and groups ----
// The _r calls return their error instead of setting errno, ERANGE when the buffer is
// too small for the entry, and 0 with no result when there is none.

enum { PWBUF_START = 1024, PWBUF_MAX = 1 << 20 };   // bytes for one entry's strings

template <class E, class F>
static int pwlookup(F call, E **res)
{
    static thread_local std::vector<char> buf;
    static thread_local E ent;
    for (size_t n = PWBUF_START; n <= PWBUF_MAX; n *= 2) {
        buf.resize(n);
        int rc;
        do
            rc = call(&ent, buf.data(), buf.size(), res);
        while (rc == EINTR);
        if (rc == ERANGE)
            continue;
        if (rc)
            return rc;
        return *res ? 0 : ENOENT;
    }
    return ERANGE;
}

int sysusername(uid_t uid, std::string *name)
{
    struct passwd *r;
    int rc = pwlookup<struct passwd>(
        [&](struct passwd *e, char *b, size_t n, struct passwd **res) {
            return systab.getpwuid_r(uid, e, b, n, res);
        },
        &r);
    if (rc == 0)
        *name = r->pw_name;
    return rc;
}

int sysgroupname(gid_t gid, std::string *name)
{
    struct group *r;
    int rc = pwlookup<struct group>(
        [&](struct group *e, char *b, size_t n, struct group **res) {
            return systab.getgrgid_r(gid, e, b, n, res);
        },
        &r);
    if (rc == 0)
        *name = r->gr_name;
    return rc;
}

int sysuserid(const char *name, uid_t *uid)
{
    struct passwd *r;
    int rc = pwlookup<struct passwd>(
        [&](struct passwd *e, char *b, size_t n, struct passwd **res) {
            return systab.getpwnam_r(name, e, b, n, res);
        },
        &r);
    if (rc == 0)
        *uid = r->pw_uid;
    return rc;
}

int sysgroupid(const char *name, gid_t *gid)
{
    struct group *r;
    int rc = pwlookup<struct group>(
        [&](struct group *e, char *b, size_t n, struct group **res) {
            return systab.getgrnam_r(name, e, b, n, res);
        },
        &r);
    if (rc == 0)
        *gid = r->gr_gid;
    return rc;
}

// ---- processes ----

int sysspawn(pid_t *pid, const char *path, char *const argv[], char *const envp[])
{
    return systab.spawn(pid, path, argv, envp);
}

// osspawn takes any result but the child's pid as failure, so an EINTR passed on would make it
// give up on a helper that is still running and leave it unreaped.
pid_t syswaitpid(pid_t pid, int *status, int options)
{
    return again([&] { return systab.waitpid(pid, status, options); });
}

int sysonsignal(int sig, void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Reads and waits go on after the handler; their caller looks at what it marked.
    sa.sa_flags = SA_RESTART;
    return systab.sigaction(sig, &sa, nullptr);
}

int sysignoresig(int sig)
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    return systab.sigaction(sig, &sa, nullptr);
}

// ---- terminals ----

int sysisatty(int fd)
{
    return systab.isatty(fd) ? 1 : 0;
}

int systcgetattr(int fd, struct termios *t)
{
    return again([&] { return systab.tcgetattr(fd, t); });
}

int systcsetattr(int fd, int when, const struct termios *t)
{
    return again([&] { return systab.tcsetattr(fd, when, t); });
}

int systcflush(int fd, int queue)
{
    return again([&] { return systab.tcflush(fd, queue); });
}

// ---- sockets ----

int syssocket(int domain, int type, int protocol)
{
    return systab.socket(domain, type, protocol);
}

int sysbind(int fd, const struct sockaddr *a, socklen_t n)
{
    return again([&] { return systab.bind(fd, a, n); });
}

int sysconnect(int fd, const struct sockaddr *a, socklen_t n)
{
    return again([&] { return systab.connect(fd, a, n); });
}

int syssetsockopt(int fd, int level, int name, const void *v, socklen_t n)
{
    return systab.setsockopt(fd, level, name, v, n);
}

ssize_t syssendto(int fd, const void *buf, size_t n, int flags, const struct sockaddr *a,
                  socklen_t alen)
{
    return again([&] { return systab.sendto(fd, buf, n, flags, a, alen); });
}

ssize_t sysrecvfrom(int fd, void *buf, size_t n, int flags, struct sockaddr *a, socklen_t *alen)
{
    return again([&] { return systab.recvfrom(fd, buf, n, flags, a, alen); });
}

// ---- waiting and clocks ----

int sysppoll(struct pollfd *p, nfds_t n, const struct timespec *ts)
{
    return systab.ppoll(p, n, ts, nullptr);
}

long long sysclockns(clockid_t c)
{
    struct timespec ts;
    systab.clock_gettime(c, &ts);
    // Seconds are widened before the multiplication so that it runs in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// clock_nanosleep returns its error rather than setting errno.
void syssleepuntil(clockid_t c, long long ns)
{
    struct timespec ts;
    ts.tv_sec = ns / 1000000000LL;
    ts.tv_nsec = ns % 1000000000LL;
    // The deadline is absolute, so going back to sleep after a signal does not lengthen the wait,
    // and one already past returns at once. An ns of 2500000000 becomes 2 s and 500000000 ns.
    // Errors other than EINTR end the loop too.
    while (systab.clock_nanosleep(c, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void sysyield()
{
    systab.sched_yield();
}

// ---- streams over the table ----
// The standard library's own streams would write with the system's write directly;
// these hand every transfer to the wrappers, so a swapped entry reaches the files the
// program reads and writes through stdio too.

static int fdof(void *cookie)
{
    // The cookie is the descriptor number itself, not a pointer to one, so nothing has to be freed
    // on close, and descriptor 0 is valid as a null cookie.
    return (int)(intptr_t)cookie;
}

static ssize_t streamread(void *cookie, char *buf, size_t n)
{
    return sysread(fdof(cookie), buf, n);
}

// A short write is finished here; a failure is reported as no byte written (errno
// set), as fopencookie asks.
static ssize_t streamwrite(void *cookie, const char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = syswrite(fdof(cookie), buf + done, n - done);
        // A write that returns 0 also stops the loop, which could otherwise spin. If 60 of 100
        // bytes went out before the failure, 60 is returned and stdio sees the short count.
        if (w <= 0)
            return done > 0 ? (ssize_t)done : 0;
        done += (size_t)w;
    }
    return (ssize_t)done;
}

// off is both input and output: it brings the requested offset and must leave with the position
// reached from the start of the file, which stdio takes as its own.
static int streamseek(void *cookie, off64_t *off, int whence)
{
    off_t r = syslseek(fdof(cookie), (off_t)*off, whence);
    if (r < 0)
        return -1;
    *off = r;
    return 0;
}

static int streamclose(void *cookie)
{
    return sysclose(fdof(cookie));
}

// fopencookie knows nothing of the descriptor: it does not check mode against the open flags, and
// appending depends on O_APPEND being set on fd, as osfopen does through modeflags. fileno on such
// a stream gives -1.
FILE *sysfdopen(int fd, const char *mode)
{
    cookie_io_functions_t io = {streamread, streamwrite, streamseek, streamclose};
    return fopencookie((void *)(intptr_t)fd, mode, io);
}

int sysrandom(void *buf, size_t n)
{
    uint8_t *b = (uint8_t *)buf;
    while (n > 0) {
        ssize_t got = again([&] { return systab.getrandom(b, n, 0); });
        if (got <= 0)
            return -1;
        b += got;
        n -= (size_t)got;
    }
    return 0;
}
