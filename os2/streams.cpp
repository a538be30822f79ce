// The standard library's file calls on OS/2 paths. Opening for writing goes through
// the same read-only and archive rules as the rest of the layer.
#include "os2/os2int.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

static int toerrno(int rc)
{
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EINVAL;
    }
}

// The open flags of an fopen mode.
static int modeflags(const char *mode)
{
    int update = strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        return update ? O_RDWR : O_RDONLY;
    case 'w':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    default:
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    }
}

FILE *osfopen(const char *path, const char *mode)
{
    if (!path || !mode || !strchr("rwa", mode[0])) {
        errno = EINVAL;
        return nullptr;
    }
    ospath p;
    int rc = osresolve(path, mode[0] == 'r' ? OSP_EXISTING : OSP_MAYBENEW, &p);
    if (rc) {
        errno = toerrno(rc);
        return nullptr;
    }
    int fd = p.isdir ? (errno = EISDIR, -1) : osopendata(&p, modeflags(mode));
    int e = errno;
    osdone(&p);
    if (fd < 0) {
        errno = e;
        return nullptr;
    }
    FILE *f = sysfdopen(fd, mode);
    if (!f) {
        e = errno;
        sysclose(fd);
        errno = e;
    }
    return f;
}

int osremove(const char *path)
{
    ospath p;
    int rc = osresolve(path, OSP_EXISTING, &p);
    if (rc)
        return rc;
    int dir = p.isdir;
    osdone(&p);
    return dir ? dosdeletedir(path) : dosdelete(path);
}

// Renames the entry a (a link stays a link) to b's name. A read-only file, a
// directory or the root is never renamed over; the same entry under another case
// takes the case given (last).
static int renameto(const ospath &a, const ospath &b, const std::string &last)
{
    struct stat sa, sb;
    if (a.name.size() == 3 || b.name.size() == 3)
        return ERROR_ACCESS_DENIED;
    const char *dest = b.leaf.c_str();
    if (b.exists) {
        if (osstatentry(&a, &sa) == 0 && osstatentry(&b, &sb) == 0 && sa.st_dev == sb.st_dev &&
            sa.st_ino == sb.st_ino)
            dest = last.c_str();
        else if (b.isdir || a.isdir || osstatentry(&b, &sb) != 0 || osreadonly(&sb))
            return ERROR_ACCESS_DENIED;
    }
    if (sysrenameat(a.dirfd, a.leaf.c_str(), b.dirfd, dest) != 0)
        return oserrlog("rename", a.name.c_str(), errno);
    return NO_ERROR;
}

int osrename(const char *from, const char *to)
{
    ospath a, b;
    int rc = osresolve(from, OSP_EXISTING, &a);
    if (rc)
        return rc;
    int drive;
    std::vector<std::string> comps;
    rc = oslex(to, &drive, &comps, nullptr);
    if (rc == 0)
        rc = oslookup(drive, comps, OSP_MAYBENEW, &b);
    if (rc == 0) {
        rc = renameto(a, b, comps.empty() ? std::string() : comps.back());
        osdone(&b);
    }
    osdone(&a);
    return rc;
}
