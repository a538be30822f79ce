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
    default:
        return EINVAL;
    }
}

FILE *osfopen(const char *path, const char *mode)
{
    if (!path || !mode || !strchr("rwa", mode[0])) {
        errno = EINVAL;
        return nullptr;
    }
    int writes = mode[0] != 'r' || strchr(mode, '+') != nullptr;
    ospath p;
    int rc = osresolve(path, mode[0] == 'r' ? OSP_EXISTING : OSP_MAYBENEW, &p);
    if (rc) {
        errno = toerrno(rc);
        return nullptr;
    }
    if (p.isdir) {
        errno = EISDIR;
        return nullptr;
    }
    if (writes && p.exists && osreadonly(p.host.c_str())) {
        errno = EACCES;
        return nullptr;
    }
    // The flags fopen would use; close on exec: eautil and other children must not
    // inherit our files.
    int plus = strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | (plus ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (mode[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    int fd = sysopen(p.host.c_str(), flags, 0666);
    FILE *f = fd >= 0 ? sysfdopen(fd, mode) : nullptr;
    if (!f) {
        int e = errno;
        if (fd >= 0)
            sysclose(fd);
        oserrlog("fopen", p.host.c_str(), e);
        errno = e;
        return nullptr;
    }
    if (writes)
        osarchive(p.host.c_str());
    return f;
}

int osremove(const char *path)
{
    ospath p;
    int rc = osresolve(path, OSP_EXISTING, &p);
    if (rc)
        return rc;
    return p.isdir ? dosdeletedir(path) : dosdelete(path);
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
    if (rc)
        return rc;
    if (a.name.size() == 3 || comps.empty())
        return ERROR_ACCESS_DENIED;
    std::string dest = b.host;
    if (b.exists) {
        struct stat sa, sb;
        if (sysstat(a.host.c_str(), &sa) == 0 && sysstat(b.host.c_str(), &sb) == 0 &&
            sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
            // the same entry under another case: it takes the case given
            dest = b.host.substr(0, b.host.rfind('/') + 1) + comps.back();
        } else if (b.isdir || a.isdir || osreadonly(b.host.c_str())) {
            return ERROR_ACCESS_DENIED;
        }
    }
    if (sysrename(a.host.c_str(), dest.c_str()) != 0)
        return oserrlog("rename", a.host.c_str(), errno);
    return NO_ERROR;
}
