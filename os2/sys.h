// The system calls of the platform layer. Every call the layer makes goes through the
// table systab, one entry per call, and is made by the wrapper of the same name below,
// which retries it on EINTR. A test swaps one entry to make that call fail (a disk
// that fills, a tty that breaks) and puts the entry back after; nothing else writes
// the table.
#pragma once

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct systable {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buf, size_t n);
    ssize_t (*write)(int fd, const void *buf, size_t n);
    off_t (*lseek)(int fd, off_t off, int whence);
    int (*flock)(int fd, int op);
    int (*ioctl)(int fd, unsigned long req, void *arg);
    int (*stat)(const char *path, struct stat *st);
    int (*lstat)(const char *path, struct stat *st);
    int (*mkdir)(const char *path, mode_t mode);
    int (*unlink)(const char *path);
    int (*rename)(const char *from, const char *to);
    int (*chmod)(const char *path, mode_t mode);
    int (*symlink)(const char *target, const char *path);
    ssize_t (*readlink)(const char *path, char *buf, size_t n);
    int (*openat)(int dir, const char *name, int flags, mode_t mode);
    int (*fstatat)(int dir, const char *name, struct stat *st, int flags);
    int (*fstat)(int fd, struct stat *st);
    int (*mkdirat)(int dir, const char *name, mode_t mode);
    int (*unlinkat)(int dir, const char *name, int flags);
    int (*renameat)(int fromdir, const char *from, int todir, const char *to);
    ssize_t (*readlinkat)(int dir, const char *name, char *buf, size_t n);
    int (*fchmod)(int fd, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*ftruncate)(int fd, off_t len);
    int (*dupfd)(int fd);
    char *(*realpath)(const char *path, char *resolved);
    char *(*getcwd)(char *buf, size_t n);
    struct dirent *(*readdir)(DIR *d);
    int (*closedir)(DIR *d);
    DIR *(*fdopendir)(int fd);
    ssize_t (*fgetxattr)(int fd, const char *name, void *buf, size_t n);
    int (*fsetxattr)(int fd, const char *name, const void *buf, size_t n, int flags);
    ssize_t (*flistxattr)(int fd, char *list, size_t n);
    int (*fremovexattr)(int fd, const char *name);
    int (*spawn)(pid_t *pid, const char *path, char *const argv[], char *const envp[]);
    pid_t (*waitpid)(pid_t pid, int *status, int options);
    int (*sigaction)(int sig, const struct sigaction *sa, struct sigaction *old);
    int (*isatty)(int fd);
    int (*tcgetattr)(int fd, struct termios *t);
    int (*tcsetattr)(int fd, int when, const struct termios *t);
    int (*tcflush)(int fd, int queue);
    int (*socket)(int domain, int type, int protocol);
    int (*bind)(int fd, const struct sockaddr *a, socklen_t n);
    int (*connect)(int fd, const struct sockaddr *a, socklen_t n);
    int (*setsockopt)(int fd, int level, int name, const void *v, socklen_t n);
    ssize_t (*sendto)(int fd, const void *buf, size_t n, int flags, const struct sockaddr *a,
                      socklen_t alen);
    ssize_t (*recvfrom)(int fd, void *buf, size_t n, int flags, struct sockaddr *a,
                        socklen_t *alen);
    int (*ppoll)(struct pollfd *p, nfds_t n, const struct timespec *t, const sigset_t *mask);
    int (*clock_gettime)(clockid_t c, struct timespec *ts);
    int (*clock_nanosleep)(clockid_t c, int flags, const struct timespec *ts, struct timespec *rem);
    int (*sched_yield)();
    ssize_t (*getrandom)(void *buf, size_t n, unsigned flags);
    ssize_t (*pread)(int fd, void *buf, size_t n, off_t off);
    ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t off);
    int (*fsync)(int fd);
    int (*fchown)(int fd, uid_t uid, gid_t gid);
    int (*fchownat)(int dir, const char *name, uid_t uid, gid_t gid, int flags);
    int (*utimensat)(int dir, const char *name, const struct timespec times[2], int flags);
    int (*symlinkat)(const char *target, int dir, const char *name);
    int (*getpwuid_r)(uid_t uid, struct passwd *pw, char *buf, size_t n, struct passwd **res);
    int (*getgrgid_r)(gid_t gid, struct group *gr, char *buf, size_t n, struct group **res);
    int (*getpwnam_r)(const char *name, struct passwd *pw, char *buf, size_t n,
                      struct passwd **res);
    int (*getgrnam_r)(const char *name, struct group *gr, char *buf, size_t n,
                      struct group **res);
};
// The calls in force: the system's own, unless a test has swapped an entry.
extern systable systab;

// ---- the wrappers: each returns what its call returns (-1 with errno on failure),
// after retrying it while it fails with EINTR ----
int sysopen(const char *path, int flags, mode_t mode = 0);
int sysclose(int fd);    // never retried: Linux has closed the descriptor either way
ssize_t sysread(int fd, void *buf, size_t n);
ssize_t syswrite(int fd, const void *buf, size_t n);
off_t syslseek(int fd, off_t off, int whence);
int sysflock(int fd, int op);
int sysioctl(int fd, unsigned long req, void *arg);
int sysstat(const char *path, struct stat *st);
int syslstat(const char *path, struct stat *st);
int sysmkdir(const char *path, mode_t mode);
int sysunlink(const char *path);
int sysrename(const char *from, const char *to);
int syschmod(const char *path, mode_t mode);
int syssymlink(const char *target, const char *path);
ssize_t sysreadlink(const char *path, char *buf, size_t n);
// The *at calls on directory handles and the calls on file handles, which confine
// the file operations to a drive (see lookup.cpp).
int sysopenat(int dir, const char *name, int flags, mode_t mode = 0);
int sysfstatat(int dir, const char *name, struct stat *st, int flags);
int sysfstat(int fd, struct stat *st);
int sysmkdirat(int dir, const char *name, mode_t mode);
int sysunlinkat(int dir, const char *name, int flags);
int sysrenameat(int fromdir, const char *from, int todir, const char *to);
// The whole target of a link into target; its length, or -1 with errno.
ssize_t sysreadlinkat(int dir, const char *name, std::string *target);
int sysfchmod(int fd, mode_t mode);
int sysfutimens(int fd, const struct timespec times[2]);
int sysftruncate(int fd, off_t len);
// pread and pwrite of the whole n bytes: short only at the end of the file (a read),
// -1 with errno on failure.
ssize_t syspread(int fd, void *buf, size_t n, off_t off);
ssize_t syspwrite(int fd, const void *buf, size_t n, off_t off);
int sysfsync(int fd);
int sysfchown(int fd, uid_t uid, gid_t gid);
int sysfchownat(int dir, const char *name, uid_t uid, gid_t gid, int flags);
int sysutimensat(int dir, const char *name, const struct timespec times[2], int flags);
int syssymlinkat(const char *target, int dir, const char *name);
int sysdup(int fd);   // a second descriptor of fd, closed on exec
// realpath into out; 0 or -1 with errno.
int sysrealpath(const char *path, std::string *out);
// The current directory into out; 0 or -1 with errno.
int sysgetcwd(std::string *out);
// The names in a directory handle opened for reading (it stays open), "." and ".."
// left out; 0 or -1 with errno.
int syslistdirfd(int fd, std::vector<std::string> *names);
ssize_t sysfgetxattr(int fd, const char *name, void *buf, size_t n);
int sysfsetxattr(int fd, const char *name, const void *buf, size_t n, int flags);
ssize_t sysflistxattr(int fd, char *list, size_t n);
int sysfremovexattr(int fd, const char *name);
// ---- users and groups: 0 with the answer, ENOENT when there is none, or another
// errno value (the databases may be unreadable) ----
int sysusername(uid_t uid, std::string *name);
int sysgroupname(gid_t gid, std::string *name);
int sysuserid(const char *name, uid_t *uid);
int sysgroupid(const char *name, gid_t *gid);
// Starts path with argv and envp; 0 with the child's pid, or an errno value (not -1).
int sysspawn(pid_t *pid, const char *path, char *const argv[], char *const envp[]);
pid_t syswaitpid(pid_t pid, int *status, int options);
int sysignoresig(int sig);   // the signal's disposition becomes SIG_IGN
// handler runs on sig, and the calls it interrupts are restarted; 0 or -1 with errno.
int sysonsignal(int sig, void (*handler)(int));
int sysisatty(int fd);   // 1 a terminal, 0 not
int systcgetattr(int fd, struct termios *t);
int systcsetattr(int fd, int when, const struct termios *t);
int systcflush(int fd, int queue);
int syssocket(int domain, int type, int protocol);
int sysbind(int fd, const struct sockaddr *a, socklen_t n);
int sysconnect(int fd, const struct sockaddr *a, socklen_t n);
int syssetsockopt(int fd, int level, int name, const void *v, socklen_t n);
ssize_t syssendto(int fd, const void *buf, size_t n, int flags, const struct sockaddr *a,
                  socklen_t alen);
ssize_t sysrecvfrom(int fd, void *buf, size_t n, int flags, struct sockaddr *a, socklen_t *alen);
// One poll of fds until ts has passed: a signal is not retried here, as the caller
// recomputes what is left of its deadline.
int sysppoll(struct pollfd *p, nfds_t n, const struct timespec *ts);
long long sysclockns(clockid_t c);          // the clock in nanoseconds
void syssleepuntil(clockid_t c, long long ns);   // until the clock shows ns
void sysyield();                           // gives the processor to another thread
// n bytes from the kernel's random source into buf; 0 or -1 with errno.
int sysrandom(void *buf, size_t n);
// A stream over fd, opened by the caller with flags that fit mode ("r", "w+", "a+b",
// ...): its reads, writes and seeks go through the table, and closing it closes fd.
// NULL with errno when it can't be made (fd is then left open).
FILE *sysfdopen(int fd, const char *mode);
