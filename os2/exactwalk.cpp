// Where an exact name leads: base with the OS/2 rules, then rel name by name from
// base's handle with the lookup's own steps, so an exact name is confined exactly as
// an OS/2 path is (a link on the way is followed only when it stays in the drive).
#include "os2/exactint.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>

// An OS/2 code of the resolver as the errno value the exact calls report.
static int errnoof(int rc)
{
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// rel's names; 0 or EINVAL, ENAMETOOLONG.
static int splitrel(const std::string &rel, std::vector<std::string> *names)
{
    if (rel.find('\0') != std::string::npos)
        return EINVAL;
    for (size_t at = 0; !rel.empty() && at <= rel.size();) {
        size_t slash = rel.find('/', at);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string n = rel.substr(at, slash - at);
        if (n.empty() || n == "." || n == "..")
            return EINVAL;
        if (n.size() > NAME_MAX)
            return ENAMETOOLONG;
        names->push_back(n);
        at = slash + 1;
    }
    return 0;
}

// base's directory: a handle on it and its path below the drive root.
static int basedir(const char *base, int *drive, int *fd, std::vector<std::string> *real)
{
    ospath p;
    int rc = osresolvedir(base, &p);
    if (rc)
        return errnoof(rc);
    if (!p.isdir) {
        osdone(&p);
        return ENOTDIR;
    }
    *real = p.objreal;
    if (p.objleaf == ".") {
        *fd = sysdup(p.objfd);
    } else {
        *fd = sysopenat(p.objfd, p.objleaf.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        real->push_back(p.objleaf);
    }
    rc = *fd < 0 ? errno : 0;
    *drive = p.drive;
    osdone(&p);
    return rc;
}

int osxwalk(const char *base, const std::string &rel, int how, osxat *at)
{
    std::vector<std::string> names;
    int rc = splitrel(rel, &names);
    if (rc)
        return rc;
    int drive = 0, fd = -1;
    std::vector<std::string> real;
    if ((rc = basedir(base, &drive, &fd, &real)) != 0)
        return rc;
    // the host path as the kernel would count it, NUL included
    const std::string &root = osdrive[drive];
    size_t len = (root == "/" ? 0 : root.size()) + 1;
    for (const std::string &n : real)
        len += 1 + n.size();
    for (const std::string &n : names)
        len += 1 + n.size();
    if (len > PATH_MAX) {
        sysclose(fd);
        return ENAMETOOLONG;
    }
    for (size_t i = 0; i + 1 < names.size(); i++) {
        int next;
        rc = osstepdir(drive, fd, &real, names[i], &next);
        if (rc == ENOENT && how == OSXW_MAKE) {
            if (sysmkdirat(fd, names[i].c_str(), 0700) != 0 && errno != EEXIST)
                rc = errno;
            else if ((rc = osstepdir(drive, fd, &real, names[i], &next)) == ENOENT)
                rc = ENOTDIR;   // a link that leads nowhere we may go
        }
        if (rc) {
            sysclose(fd);
            return rc;
        }
        sysclose(fd);
        fd = next;
    }
    at->drive = drive;
    at->dirfd = fd;
    at->leaf = names.empty() ? "." : names.back();
    return 0;
}
