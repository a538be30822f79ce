// Every system call of the layer, each wrapped once. A signal (the cable program's
// SIGTERM handler, a child's SIGCHLD) may interrupt any of them; retrying here means
// no caller has to remember it.
#include "os2/os2int.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

template <class F>
static auto again(F f) -> decltype(f())
{
    decltype(f()) r;
    do
        r = f();
    while (r == -1 && errno == EINTR);
    return r;
}

int sysopen(const char *path, int flags, mode_t mode)
{
    return again([&] { return open(path, flags, mode); });
}

int sysclose(int fd)
{
    int r = close(fd);
    if (r == -1 && errno == EINTR)
        return 0;
    return r;
}

ssize_t sysread(int fd, void *buf, size_t n)
{
    return again([&] { return read(fd, buf, n); });
}

ssize_t syswrite(int fd, const void *buf, size_t n)
{
    return again([&] { return write(fd, buf, n); });
}

int sysflock(int fd, int op)
{
    return again([&] { return flock(fd, op); });
}

int sysioctl(int fd, unsigned long req, void *arg)
{
    return again([&] { return ioctl(fd, req, arg); });
}

int sysstat(const char *path, struct stat *st)
{
    return again([&] { return stat(path, st); });
}

int syslstat(const char *path, struct stat *st)
{
    return again([&] { return lstat(path, st); });
}

int sysmkdir(const char *path, mode_t mode)
{
    return again([&] { return mkdir(path, mode); });
}

int sysunlink(const char *path)
{
    return again([&] { return unlink(path); });
}

int sysrename(const char *from, const char *to)
{
    return again([&] { return rename(from, to); });
}

int syschmod(const char *path, mode_t mode)
{
    return again([&] { return chmod(path, mode); });
}

int syssymlink(const char *target, const char *path)
{
    return again([&] { return symlink(target, path); });
}

ssize_t sysreadlink(const char *path, char *buf, size_t n)
{
    return again([&] { return readlink(path, buf, n); });
}

int sysopenat(int dir, const char *name, int flags, mode_t mode)
{
    return again([&] { return openat(dir, name, flags, mode); });
}

int sysfstatat(int dir, const char *name, struct stat *st, int flags)
{
    return again([&] { return fstatat(dir, name, st, flags); });
}

int sysfstat(int fd, struct stat *st)
{
    return again([&] { return fstat(fd, st); });
}

int sysmkdirat(int dir, const char *name, mode_t mode)
{
    return again([&] { return mkdirat(dir, name, mode); });
}

int sysunlinkat(int dir, const char *name, int flags)
{
    return again([&] { return unlinkat(dir, name, flags); });
}

int sysrenameat(int fromdir, const char *from, int todir, const char *to)
{
    return again([&] { return renameat(fromdir, from, todir, to); });
}

ssize_t sysreadlinkat(int dir, const char *name, std::string *target)
{
    // A target longer than the buffer comes back cut to its size: grow and read again.
    for (size_t size = 256;; size *= 2) {
        target->resize(size);
        ssize_t n = again([&] { return readlinkat(dir, name, &(*target)[0], size); });
        if (n < 0)
            return n;
        if ((size_t)n < size) {
            target->resize((size_t)n);
            return n;
        }
    }
}

int sysfchmod(int fd, mode_t mode)
{
    return again([&] { return fchmod(fd, mode); });
}

int sysfutimens(int fd, const struct timespec times[2])
{
    return again([&] { return futimens(fd, times); });
}

int sysftruncate(int fd, off_t len)
{
    return again([&] { return ftruncate(fd, len); });
}

int sysdup(int fd)
{
    return again([&] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

ssize_t sysfgetxattr(int fd, const char *name, void *buf, size_t n)
{
    return again([&] { return fgetxattr(fd, name, buf, n); });
}

int sysfsetxattr(int fd, const char *name, const void *buf, size_t n, int flags)
{
    return again([&] { return fsetxattr(fd, name, buf, n, flags); });
}

ssize_t sysflistxattr(int fd, char *buf, size_t n)
{
    return again([&] { return flistxattr(fd, buf, n); });
}

int sysfremovexattr(int fd, const char *name)
{
    return again([&] { return fremovexattr(fd, name); });
}

int sysignoresig(int sig)
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    return sigaction(sig, &sa, nullptr);
}

pid_t syswaitpid(pid_t pid, int *status, int options)
{
    return again([&] { return waitpid(pid, status, options); });
}

int sysrealpath(const char *path, std::string *out)
{
    char *r;
    do
        r = realpath(path, nullptr);
    while (!r && errno == EINTR);
    if (!r)
        return -1;
    *out = r;
    free(r);
    return 0;
}

int syslistdirfd(int fd, std::vector<std::string> *names)
{
    // fdopendir takes the descriptor over, and closedir closes it: hand it a copy
    int own = sysdup(fd);
    if (own < 0)
        return -1;
    DIR *d = fdopendir(own);
    if (!d) {
        int e = errno;
        sysclose(own);
        errno = e;
        return -1;
    }
    rewinddir(d);
    names->clear();
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e)
            break;
        if (e->d_name[0] == '.' &&
            (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        names->push_back(e->d_name);
    }
    int err = errno;
    closedir(d);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}
