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
static int readrec(const char *host, uint8_t rec[ATTR_LEN])
{
    uint8_t buf[64];
    ssize_t n = sysgetxattr(host, OS_ATTRXATTR, buf, sizeof buf);
    if (n < ATTR_LEN || buf[0] != ATTR_VERSION)
        return 0;
    for (int i = 0; i < ATTR_LEN; i++)
        rec[i] = buf[i];
    return 1;
}

static int writerec(const char *host, uint8_t bits, const struct stat *st)
{
    uint8_t rec[ATTR_LEN];
    rec[0] = ATTR_VERSION;
    rec[1] = bits;
    uint64_t sec = (uint64_t)(int64_t)st->st_mtim.tv_sec;
    put32(rec + 2, (uint32_t)sec);
    put32(rec + 6, (uint32_t)(sec >> 32));
    put32(rec + 10, (uint32_t)st->st_mtim.tv_nsec);
    if (syssetxattr(host, OS_ATTRXATTR, rec, ATTR_LEN, 0) == 0)
        return NO_ERROR;
    if (errno == ENOTSUP)
        return NO_ERROR;   // no extended attributes here: the bits read as defaults
    return oserrlog("setxattr", host, errno);
}

static int samemtime(const uint8_t rec[ATTR_LEN], const struct stat *st)
{
    uint64_t sec = get32(rec + 2) | ((uint64_t)get32(rec + 6) << 32);
    return (int64_t)sec == (int64_t)st->st_mtim.tv_sec &&
           get32(rec + 10) == (uint32_t)st->st_mtim.tv_nsec;
}

uint32_t osattrword(const char *host, const struct stat *st)
{
    int dir = S_ISDIR(st->st_mode);
    uint32_t a = dir ? FILE_DIRECTORY : 0;
    // a read-only directory means nothing to OS/2 programs; never report one
    if (!dir && !(st->st_mode & S_IWUSR))
        a |= FILE_READONLY;
    uint8_t rec[ATTR_LEN];
    if (readrec(host, rec)) {
        a |= rec[1] & (FILE_HIDDEN | FILE_SYSTEM);
        if ((rec[1] & FILE_ARCHIVED) || (!dir && !samemtime(rec, st)))
            a |= FILE_ARCHIVED;
    } else if (!dir) {
        a |= FILE_ARCHIVED;   // never cleared: new or changed as far as OS/2 knows
    }
    return a;
}

int ossetattr(const char *host, const struct stat *st, uint32_t attr)
{
    int dir = S_ISDIR(st->st_mode);
    uint8_t bits = (uint8_t)(attr & ATTR_KEPT);
    mode_t mode = st->st_mode & 07777;
    uint8_t rec[ATTR_LEN];
    int have = readrec(host, rec);
    int rc = NO_ERROR;
    // the default state needs no record: don't litter every copied file with one
    if (have || bits != (dir ? 0 : FILE_ARCHIVED)) {
        // writing an extended attribute needs write permission on the file
        if (!dir && !(mode & S_IWUSR))
            syschmod(host, mode | S_IWUSR);
        rc = writerec(host, bits, st);
        if (!dir && !(mode & S_IWUSR))
            syschmod(host, mode);
    }
    if (dir)
        return rc;
    mode_t want = (attr & FILE_READONLY) ? mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH)
                                         : mode | S_IWUSR;
    if (want != mode && syschmod(host, want) != 0)
        return oserrlog("chmod", host, errno);
    return rc;
}

int osreadonly(const char *host)
{
    struct stat st;
    return sysstat(host, &st) == 0 && !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
}

void osarchive(const char *host)
{
    uint8_t rec[ATTR_LEN];
    struct stat st;
    if (!readrec(host, rec) || (rec[1] & FILE_ARCHIVED) || sysstat(host, &st) != 0)
        return;
    writerec(host, (uint8_t)(rec[1] | FILE_ARCHIVED), &st);
}

int dosquerypathinfo(const char *path, filestatus *fs)
{
    if (!fs)
        return ERROR_INVALID_PARAMETER;
    ospath p;
    int rc = osresolve(path, OSP_EXISTING, &p);
    if (rc)
        return rc;
    struct stat st;
    if (sysstat(p.host.c_str(), &st) != 0)
        return oserrlog("stat", p.host.c_str(), errno);
    osfillstatus(p.host.c_str(), &st, fs);
    return NO_ERROR;
}

int osqueryfileid(const char *path, osfileid *id)
{
    if (!id)
        return ERROR_INVALID_PARAMETER;
    ospath p;
    int rc = osresolve(path, OSP_EXISTING, &p);
    if (rc)
        return rc;
    struct stat st;
    if (sysstat(p.host.c_str(), &st) != 0)
        return oserrlog("stat", p.host.c_str(), errno);
    id->dev = (uint64_t)st.st_dev;
    id->ino = (uint64_t)st.st_ino;
    return NO_ERROR;
}

int dossetpathinfo(const char *path, const filestatus *fs)
{
    if (!fs)
        return ERROR_INVALID_PARAMETER;
    ospath p;
    int rc = osresolve(path, OSP_EXISTING, &p);
    if (rc)
        return rc;
    const char *h = p.host.c_str();
    struct stat st;
    if (sysstat(h, &st) != 0)
        return oserrlog("stat", h, errno);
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
        if (sysutimens(h, ts) != 0)
            return oserrlog("utimensat", h, errno);
        if (sysstat(h, &st) != 0)
            return oserrlog("stat", h, errno);
    }
    return ossetattr(h, &st, fs->attr);
}
