// Every system call of the layer, each wrapped once. A signal (the cable program's
// SIGTERM handler, a child's SIGCHLD) may interrupt any of them; retrying here means
// no caller has to remember it.
#include "os2/os2int.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <dirent.h>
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

int sysrmdir(const char *path)
{
    return again([&] { return rmdir(path); });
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

int sysutimens(const char *path, const struct timespec times[2])
{
    return again([&] { return utimensat(AT_FDCWD, path, times, 0); });
}

ssize_t sysgetxattr(const char *path, const char *name, void *buf, size_t n)
{
    return again([&] { return getxattr(path, name, buf, n); });
}

int syssetxattr(const char *path, const char *name, const void *buf, size_t n, int flags)
{
    return again([&] { return setxattr(path, name, buf, n, flags); });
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

int syslistdir(const char *path, std::vector<std::string> *names)
{
    DIR *d;
    do
        d = opendir(path);
    while (!d && errno == EINTR);
    if (!d)
        return -1;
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
