// Writing a file by its exact name: the copy grows under a private name beside its
// destination, where nobody can read it or plant anything in its way, and takes the
// destination's name only once it is whole and has its metadata.
#include "os2/exactint.h"

#include <cerrno>
#include <fcntl.h>

void osxfree(osxnew *h)
{
    sysclose(h->fd);
    sysclose(h->dirfd);
    delete h;
}

int osxcreate(const char *base, const std::string &rel, osxnew **h)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_MAKE, &at);
    if (rc)
        return rc;
    std::string tmp;
    int fd = -1;
    if (at.leaf == ".")
        rc = EISDIR;
    else if ((rc = osxreplaceable(at.dirfd, at.leaf)) == 0 &&
             (fd = ostmpat(at.dirfd, at.leaf, OSX_PARTSUFFIX, &tmp)) < 0)
        rc = errno;
    if (rc) {
        sysclose(at.dirfd);
        return rc;
    }
    *h = new osxnew{at.dirfd, at.leaf, tmp, fd};
    return 0;
}

int osxwrite(osxnew *h, uint64_t off, const void *buf, size_t n)
{
    return syspwrite(h->fd, buf, n, (off_t)off) < 0 ? errno : 0;
}

int osxpread(osxnew *h, uint64_t off, void *buf, size_t n, size_t *got)
{
    ssize_t r = syspread(h->fd, buf, n, (off_t)off);
    if (r < 0)
        return errno;
    *got = (size_t)r;
    return 0;
}

int osxcommit(osxnew *h, const osxmeta *m, const std::vector<osxattr> &xa)
{
    int rc = 0;
    if (sysftruncate(h->fd, (off_t)m->size) != 0)
        rc = errno;
    if (rc == 0)
        rc = osxapplyfd(h->fd, m, xa);
    if (rc == 0 && sysfsync(h->fd) != 0)
        rc = errno;
    if (rc == 0)
        rc = osxreplaceable(h->dirfd, h->leaf);
    if (rc == 0 && sysrenameat(h->dirfd, h->tmp.c_str(), h->dirfd, h->leaf.c_str()) != 0)
        rc = errno;
    if (rc == 0)
        osxcommitfault(h, m);
    else
        sysunlinkat(h->dirfd, h->tmp.c_str(), 0);
    osxfree(h);
    return rc;
}

void osxdiscard(osxnew *h)
{
    if (!h)
        return;
    sysunlinkat(h->dirfd, h->tmp.c_str(), 0);
    osxfree(h);
}
