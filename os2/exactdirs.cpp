// Directories and links by their exact names. A directory is made private (0700)
// and gets its own metadata only after its contents, since each entry made in it moves
// its modification time and a read-only mode would stop the entries from being made.
#include "os2/exactint.h"

#include <cerrno>
#include <fcntl.h>

enum { LINK_TRIES = 8 };   // temporary names drawn for a link (a clash is already 2^-64)

int osxmkdir(const char *base, const std::string &rel)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_MAKE, &at);
    if (rc)
        return rc;
    struct stat st;
    if (at.leaf != "." && sysmkdirat(at.dirfd, at.leaf.c_str(), 0700) != 0) {
        rc = errno;
        if (rc == EEXIST && sysfstatat(at.dirfd, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            rc = 0;
    }
    sysclose(at.dirfd);
    return rc;
}

int osxsetmeta(const char *base, const std::string &rel, const osxmeta *m,
               const std::vector<osxattr> &xa)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_FIND, &at);
    if (rc)
        return rc;
    struct stat st;
    if (sysfstatat(at.dirfd, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        rc = errno;
    } else if (S_ISLNK(st.st_mode)) {
        rc = osxapplylink(at.dirfd, at.leaf, m);
    } else {
        int fd = osxopenas(at.dirfd, at.leaf, &st);
        rc = fd < 0 ? errno : osxapplyfd(fd, m, xa);
        if (fd >= 0)
            sysclose(fd);
    }
    sysclose(at.dirfd);
    return rc;
}

// Makes the link under a temporary name of dir; 0 with its name in *tmp, or errno.
static int tmplink(int dir, const std::string &leaf, const std::string &target, std::string *tmp)
{
    for (int i = 0; i < LINK_TRIES; i++) {
        if (ostmpname(leaf, OSX_PARTSUFFIX, tmp) != 0)
            return errno;
        if (syssymlinkat(target.c_str(), dir, tmp->c_str()) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int osxsymlink(const char *base, const std::string &rel, const osxmeta *m)
{
    if (m->target.empty() || m->target.find('\0') != std::string::npos)
        return EINVAL;
    osxat at;
    int rc = osxwalk(base, rel, OSXW_MAKE, &at);
    if (rc)
        return rc;
    std::string tmp;
    if (at.leaf == ".")
        rc = EISDIR;
    else if ((rc = osxreplaceable(at.dirfd, at.leaf)) == 0)
        rc = tmplink(at.dirfd, at.leaf, m->target, &tmp);
    if (rc == 0) {
        if ((rc = osxapplylink(at.dirfd, tmp, m)) == 0 &&
            (rc = osxreplaceable(at.dirfd, at.leaf)) == 0 &&
            sysrenameat(at.dirfd, tmp.c_str(), at.dirfd, at.leaf.c_str()) != 0)
            rc = errno;
        if (rc)
            sysunlinkat(at.dirfd, tmp.c_str(), 0);
    }
    sysclose(at.dirfd);
    return rc;
}
