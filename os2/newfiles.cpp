// New files that take a destination's place only when they are whole: a received
// file, an empty one, the settings. Each is created private (ostmpat) beside its
// destination under a name no one can guess, so nothing that stands at any name is
// ever opened to be written; the destination changes only at osfput, by a rename of
// the file this stream made (checked to be still the one at its name). A new file may
// become a kept copy under the fixed name its record points to, and be found again
// there only when it is still this program's own. Each holds an flock while its
// stream is open, so that a later run can tell the copies of a run that was killed
// (nobody holds them) from those of a transfer still going (osfreap).
#include "os2/os2int.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>

struct newfile {
    FILE *f = nullptr;
    int fd = -1;
    int dir = -1;            // the directory it lives in (held)
    std::string name;        // its name there
    std::string dest;        // the OS/2 path whose place it takes
    uint64_t dev = 0, ino = 0;
    int kept = 0;            // 1: a kept copy, which fclose leaves
    int gone = 0;            // 1: put in place or removed: fclose only closes
};

// The new files open in this process, by stream. Guarded by newlock, which is taken
// alone (no other lock of the layer is taken under it).
static std::mutex newlock;
static std::map<FILE *, newfile *> files;

static newfile *findnew(FILE *f)
{
    std::lock_guard<std::mutex> g(newlock);
    auto it = files.find(f);
    return it == files.end() ? nullptr : it->second;
}

// 1 while nf's name still leads to the file it made (someone who can write in the
// directory may have replaced the name since).
static int stillours(const newfile *nf)
{
    struct stat st;
    return sysfstatat(nf->dir, nf->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (uint64_t)st.st_dev == nf->dev && (uint64_t)st.st_ino == nf->ino;
}

static ssize_t newread(void *c, char *buf, size_t n)
{
    return sysread(((newfile *)c)->fd, buf, n);
}

// A short write is finished here; a failure is reported as no byte written (errno
// set), as fopencookie asks.
static ssize_t newwrite(void *c, const char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = syswrite(((newfile *)c)->fd, buf + done, n - done);
        if (w <= 0)
            return (ssize_t)done;
        done += (size_t)w;
    }
    return (ssize_t)done;
}

static int newseek(void *c, off64_t *off, int whence)
{
    off_t r = syslseek(((newfile *)c)->fd, (off_t)*off, whence);
    if (r < 0)
        return -1;
    *off = r;
    return 0;
}

static int newclose(void *c)
{
    newfile *nf = (newfile *)c;
    {
        std::lock_guard<std::mutex> g(newlock);
        files.erase(nf->f);
    }
    if (!nf->gone && !nf->kept && stillours(nf))
        sysunlinkat(nf->dir, nf->name.c_str(), 0);
    int rc = sysclose(nf->fd);
    sysclose(nf->dir);
    delete nf;
    return rc;
}

// A stream on nf, registered; NULL with errno (nf and its handles then freed, and
// its file removed unless it is a kept copy).
static FILE *stream(newfile *nf, const char *mode)
{
    cookie_io_functions_t io = {newread, newwrite, newseek, newclose};
    FILE *f = fopencookie(nf, mode, io);
    if (!f) {
        int e = errno;
        if (!nf->kept)
            sysunlinkat(nf->dir, nf->name.c_str(), 0);
        sysclose(nf->fd);
        sysclose(nf->dir);
        delete nf;
        errno = e;
        return nullptr;
    }
    nf->f = f;
    std::lock_guard<std::mutex> g(newlock);
    files[f] = nf;
    return f;
}

static int toerrno(int rc)
{
    switch (rc) {
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return ENOENT;
    }
}

mode_t osfilemode()
{
    static const mode_t mode = [] {
        mode_t mask = 022;
        int fd = sysopen("/proc/self/status", O_RDONLY | O_CLOEXEC);
        char buf[4096];
        ssize_t n = fd >= 0 ? sysread(fd, buf, sizeof buf - 1) : -1;
        if (fd >= 0)
            sysclose(fd);
        if (n > 0) {
            buf[n] = 0;
            const char *u = strstr(buf, "\nUmask:");
            if (u)
                mask = (mode_t)strtoul(u + 7, nullptr, 8) & 0777;
        }
        return (mode_t)(0666 & ~mask);
    }();
    return mode;
}

FILE *osfnew(const char *path)
{
    ospath p;
    int rc = osresolve(path, OSP_MAYBENEW, &p);
    if (rc) {
        errno = toerrno(rc);
        return nullptr;
    }
    struct stat st;
    int e = 0;
    if (p.isdir || p.name.size() == 3)
        e = EISDIR;
    else if (p.exists && osstatentry(&p, &st) == 0 && osreadonly(&st))
        e = EACCES;
    newfile *nf = new newfile;
    nf->dest = path;
    nf->dir = e ? -1 : sysdup(p.dirfd);
    if (!e && nf->dir < 0)
        e = errno;
    if (!e && (nf->fd = ostmpat(nf->dir, p.leaf, OS_NEWSUFFIX, &nf->name)) < 0)
        e = errno;
    if (!e && sysfstat(nf->fd, &st) != 0)
        e = errno;
    if (!e)
        sysflock(nf->fd, LOCK_EX | LOCK_NB);   // a file system without locks: none
    std::string shown = p.name;
    osdone(&p);
    if (e) {
        if (e != EISDIR && e != EACCES)
            oserrlog("create", shown.c_str(), e);
        if (nf->fd >= 0) {
            sysunlinkat(nf->dir, nf->name.c_str(), 0);
            sysclose(nf->fd);
        }
        if (nf->dir >= 0)
            sysclose(nf->dir);
        delete nf;
        errno = e;
        return nullptr;
    }
    nf->dev = (uint64_t)st.st_dev;
    nf->ino = (uint64_t)st.st_ino;
    return stream(nf, "w+b");
}

// The destination of a put: a read-only file, a directory or a drive's root stays.
static int putover(const newfile *nf, ospath *b)
{
    int rc = osresolve(nf->dest.c_str(), OSP_MAYBENEW, b);
    if (rc)
        return rc;
    struct stat st;
    if (b->name.size() == 3 || (b->exists && (b->isdir || osstatentry(b, &st) != 0 || osreadonly(&st)))) {
        osdone(b);
        return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}

int osfput(FILE *f)
{
    newfile *nf = findnew(f);
    if (!nf) {
        if (f)
            fclose(f);
        return ERROR_INVALID_HANDLE;
    }
    int rc = NO_ERROR;
    if (fflush(f) != 0)
        rc = osnospace(errno) ? ERROR_DISK_FULL : oserrno(errno);
    else if (!stillours(nf)) {
        nf->gone = 1;   // whatever stands at its name now is not ours to remove
        rc = ERROR_ACCESS_DENIED;
    } else if (sysfchmod(nf->fd, osfilemode()) != 0) {
        rc = oserrlog("fchmod", nf->dest.c_str(), errno);
    } else {
        ospath b;
        rc = putover(nf, &b);
        if (rc == NO_ERROR) {
            if (sysrenameat(nf->dir, nf->name.c_str(), b.dirfd, b.leaf.c_str()) == 0)
                nf->gone = 1;
            else
                rc = oserrlog("rename", b.name.c_str(), errno);
            osdone(&b);
        }
    }
    // A copy that could not be put in place goes, kept or not.
    nf->kept = 0;
    fclose(f);
    return rc;
}

int osfkeep(FILE *f, const char *keep)
{
    newfile *nf = findnew(f);
    if (!nf)
        return ERROR_INVALID_HANDLE;
    int dir;
    std::string leaf;
    int rc = osownat(keep, &dir, &leaf, nullptr);
    if (rc)
        return rc;
    struct stat a, b;
    if (sysfstat(dir, &a) != 0 || sysfstat(nf->dir, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        rc = ERROR_ACCESS_DENIED;   // a kept copy stays beside its destination
    else if (!stillours(nf))
        rc = ERROR_ACCESS_DENIED;
    else if (sysrenameat(nf->dir, nf->name.c_str(), nf->dir, leaf.c_str()) != 0)
        rc = oserrlog("rename", keep, errno);
    sysclose(dir);
    if (rc == NO_ERROR) {
        nf->name = leaf;
        nf->kept = 1;
    }
    return rc;
}

FILE *osfkept(const char *keep, const char *dest, const osfileid *id)
{
    int dir;
    std::string leaf;
    int rc = osownat(keep, &dir, &leaf, nullptr);
    if (rc) {
        errno = toerrno(rc);
        return nullptr;
    }
    struct stat st;
    int fd = -1, e = 0;
    // Nothing but a regular file is opened: a FIFO would hang, a device act.
    if (sysfstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode))
        e = EACCES;
    else if ((fd = sysopenat(dir, leaf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0)
        e = errno == ELOOP ? EACCES : errno;
    else if (!osowncopy(fd, id->dev, id->ino))
        e = EACCES;
    else if (sysflock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        e = EBUSY;   // another transfer goes on in it
    if (e) {
        if (fd >= 0)
            sysclose(fd);
        sysclose(dir);
        errno = e;
        return nullptr;
    }
    newfile *nf = new newfile;
    nf->fd = fd;
    nf->dir = dir;
    nf->name = leaf;
    nf->dest = dest;
    nf->dev = id->dev;
    nf->ino = id->ino;
    nf->kept = 1;
    return stream(nf, "r+b");
}

int osfreap(const char *path)
{
    int dir;
    std::string leaf, name;
    int rc = osownat(path, &dir, &leaf, &name);
    if (rc)
        return rc;
    struct stat a, b;
    int fd = -1;
    if (sysfstatat(dir, leaf.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0)
        rc = oserrno(errno);
    else if (!S_ISREG(a.st_mode) || osreadonly(&a))
        rc = ERROR_ACCESS_DENIED;
    else if ((fd = sysopenat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0)
        rc = oserrno(errno);
    else if (sysfstat(fd, &b) != 0 || b.st_dev != a.st_dev || b.st_ino != a.st_ino)
        rc = ERROR_ACCESS_DENIED;
    else if (sysflock(fd, LOCK_EX | LOCK_NB) != 0)
        rc = ERROR_SHARING_VIOLATION;   // held, or no locks here: it may still be in use
    else if (sysunlinkat(dir, leaf.c_str(), 0) != 0)
        rc = oserrlog("unlink", name.c_str(), errno);
    if (fd >= 0)
        sysclose(fd);
    sysclose(dir);
    return rc;
}

int osfcut(FILE *f, uint32_t len)
{
    newfile *nf = findnew(f);
    if (!nf)
        return ERROR_INVALID_HANDLE;
    if (fflush(f) != 0)
        return oserrno(errno);
    if (sysftruncate(nf->fd, (off_t)len) != 0)
        return oserrlog("ftruncate", nf->dest.c_str(), errno);
    return fseek(f, (long)len, SEEK_SET) == 0 ? NO_ERROR : oserrno(errno);
}

int osfid(FILE *f, osfileid *id)
{
    newfile *nf = findnew(f);
    if (!nf)
        return ERROR_INVALID_HANDLE;
    id->dev = nf->dev;
    id->ino = nf->ino;
    return NO_ERROR;
}

void osfabandon()
{
    std::lock_guard<std::mutex> g(newlock);
    for (auto &kv : files) {
        newfile *nf = kv.second;
        if (nf->gone || nf->kept)
            continue;
        if (stillours(nf))
            sysunlinkat(nf->dir, nf->name.c_str(), 0);
        nf->gone = 1;
    }
}
