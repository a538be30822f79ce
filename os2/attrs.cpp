// OS/2 file attributes on Linux. Read-only is the owner's missing write permission,
// so other Linux programs honour it too; hidden, system and archive have no Linux
// meaning and live in one extended attribute of the file.
//
// The attribute record (OS_ATTRXATTR), little-endian:
//   byte 0      version (1)
//   byte 1      the OS/2 bits hidden (0x02), system (0x04), archive (0x20)
//   bytes 2-9   modification time, seconds, when the archive bit was cleared
//   bytes 10-13 its nanoseconds
// A file whose modification time has moved since the bit was cleared was changed by
// some program that knows nothing of the bit, so it counts as archived again.
#include "os2/bytes.h"
#include "os2/os2int.h"

#include <cerrno>

enum {
    ATTR_VERSION = 1,
    ATTR_LEN = 14,
    ATTR_KEPT = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED,
};

// The stored record; 0 when there is none usable (absent, unsupported, foreign).
static int readrec(int fd, uint8_t rec[ATTR_LEN])
{
    uint8_t buf[64];
    if (fd < 0)
        return 0;
    ssize_t n = sysfgetxattr(fd, OS_ATTRXATTR, buf, sizeof buf);
    if (n < ATTR_LEN || buf[0] != ATTR_VERSION)
        return 0;
    for (int i = 0; i < ATTR_LEN; i++)
        rec[i] = buf[i];
    return 1;
}

// 0 or an errno value; nothing is logged here.
static int writerec(int fd, uint8_t bits, const struct stat *st)
{
    uint8_t rec[ATTR_LEN];
    rec[0] = ATTR_VERSION;
    rec[1] = bits;
    uint64_t sec = (uint64_t)(int64_t)st->st_mtim.tv_sec;
    put32(rec + 2, (uint32_t)sec);
    put32(rec + 6, (uint32_t)(sec >> 32));
    put32(rec + 10, (uint32_t)st->st_mtim.tv_nsec);
    if (sysfsetxattr(fd, OS_ATTRXATTR, rec, ATTR_LEN, 0) == 0)
        return 0;
    if (errno == ENOTSUP)
        return 0;   // no extended attributes here: the bits read as defaults
    return errno;
}

static int samemtime(const uint8_t rec[ATTR_LEN], const struct stat *st)
{
    uint64_t sec = get32(rec + 2) | ((uint64_t)get32(rec + 6) << 32);
    return (int64_t)sec == (int64_t)st->st_mtim.tv_sec &&
           get32(rec + 10) == (uint32_t)st->st_mtim.tv_nsec;
}

uint32_t osattrword(int fd, const struct stat *st)
{
    int dir = S_ISDIR(st->st_mode);
    uint32_t a = dir ? FILE_DIRECTORY : 0;
    // a read-only directory means nothing to OS/2 programs; never report one
    if (!dir && !(st->st_mode & S_IWUSR))
        a |= FILE_READONLY;
    uint8_t rec[ATTR_LEN];
    if (readrec(fd, rec)) {
        a |= rec[1] & (FILE_HIDDEN | FILE_SYSTEM);
        if ((rec[1] & FILE_ARCHIVED) || (!dir && !samemtime(rec, st)))
            a |= FILE_ARCHIVED;
    } else if (!dir) {
        a |= FILE_ARCHIVED;   // never cleared: new or changed as far as OS/2 knows
    }
    return a;
}

int osattrrecord(int fd, const struct stat *st, uint32_t attr)
{
    int dir = S_ISDIR(st->st_mode);
    uint8_t bits = (uint8_t)(attr & ATTR_KEPT);
    uint8_t rec[ATTR_LEN];
    // the default state needs no record: don't litter every copied file with one
    if (!readrec(fd, rec) && bits == (dir ? 0 : FILE_ARCHIVED))
        return 0;
    // writing an extended attribute needs write permission on the file
    mode_t mode = st->st_mode & 07777;
    int lend = !dir && !(mode & S_IWUSR);
    if (lend)
        sysfchmod(fd, mode | S_IWUSR);
    int e = writerec(fd, bits, st);
    if (lend)
        sysfchmod(fd, mode);
    return e;
}

int ossetattr(int fd, const struct stat *st, uint32_t attr)
{
    int e = osattrrecord(fd, st, attr);
    int rc = e ? oserrlog("fsetxattr", OS_ATTRXATTR, e) : NO_ERROR;
    if (S_ISDIR(st->st_mode))
        return rc;
    mode_t mode = st->st_mode & 07777;
    mode_t want = (attr & FILE_READONLY) ? mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH)
                                         : mode | S_IWUSR;
    if (want != mode && sysfchmod(fd, want) != 0)
        return oserrlog("fchmod", "", errno);
    return rc;
}

int osreadonly(const struct stat *st)
{
    return !S_ISDIR(st->st_mode) && !(st->st_mode & S_IWUSR);
}

void osarchive(int fd)
{
    uint8_t rec[ATTR_LEN];
    struct stat st;
    if (!readrec(fd, rec) || (rec[1] & FILE_ARCHIVED) || sysfstat(fd, &st) != 0)
        return;
    int e = writerec(fd, (uint8_t)(rec[1] | FILE_ARCHIVED), &st);
    if (e)
        oserrlog("fsetxattr", OS_ATTRXATTR, e);
}

// The start of every call on an existing entry: its record to fill or read (out) must
// be given, and its path must resolve.
static int existing(const char *path, const void *out, ospath *p)
{
    return out ? osresolve(path, OSP_EXISTING, p) : ERROR_INVALID_PARAMETER;
}

// The entry's stat and a handle on it for its attributes (-1 when none could be had:
// the stat still counts, the attributes read as defaults). 0 or an error code.
static int statentry(const ospath *p, int *fd, struct stat *st)
{
    *fd = osopenentry(p);
    if (*fd >= 0 ? sysfstat(*fd, st) == 0 : osstatentry(p, st) == 0)
        return NO_ERROR;
    int rc = oserrlog("stat", p->name.c_str(), errno);
    if (*fd >= 0)
        sysclose(*fd);
    *fd = -1;
    return rc;
}

int dosquerypathinfo(const char *path, filestatus *fs)
{
    ospath p;
    int rc = existing(path, fs, &p);
    if (rc)
        return rc;
    int fd;
    struct stat st;
    rc = statentry(&p, &fd, &st);
    if (rc == NO_ERROR)
        osfillstatus(fd, &st, fs);
    if (fd >= 0)
        sysclose(fd);
    osdone(&p);
    return rc;
}

int osqueryfileid(const char *path, osfileid *id)
{
    ospath p;
    int rc = existing(path, id, &p);
    if (rc)
        return rc;
    struct stat st;
    rc = osstatentry(&p, &st) == 0 ? NO_ERROR : oserrlog("stat", p.name.c_str(), errno);
    osdone(&p);
    if (rc == NO_ERROR) {
        id->dev = (uint64_t)st.st_dev;
        id->ino = (uint64_t)st.st_ino;
    }
    return rc;
}

// On the entry's own handle: the date first (it moves the modification time the
// archive record compares with), then the attribute word.
static int setinfo(int fd, const char *name, const filestatus *fs)
{
    struct stat st;
    if (sysfstat(fd, &st) != 0)
        return oserrlog("fstat", name, errno);
    // As on OS/2, a date and time of zero leave the file's date alone; so does the
    // date the file already shows. Callers that change only the attribute word write
    // back the date they read, and setting it again would cut the modification time
    // to two-second units and move one before 1980 or after 2107 to the limit.
    uint16_t curdate, curtime;
    ospackdate(st.st_mtim.tv_sec, &curdate, &curtime);
    if ((fs->wdate || fs->wtime) && (fs->wdate != curdate || fs->wtime != curtime)) {
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = osunpackdate(fs->wdate, fs->wtime);
        ts[1].tv_nsec = 0;
        if (sysfutimens(fd, ts) != 0)
            return oserrlog("futimens", name, errno);
        if (sysfstat(fd, &st) != 0)
            return oserrlog("fstat", name, errno);
    }
    return ossetattr(fd, &st, fs->attr);
}

int dossetpathinfo(const char *path, const filestatus *fs)
{
    ospath p;
    int rc = existing(path, fs, &p);
    if (rc)
        return rc;
    int fd = osopenentry(&p);
    if (fd < 0) {
        rc = oserrlog("open", p.name.c_str(), errno);
    } else {
        rc = setinfo(fd, p.name.c_str(), fs);
        sysclose(fd);
    }
    osdone(&p);
    return rc;
}
