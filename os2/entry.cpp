// Acting on a resolved entry: through the directory handles its lookup found, with
// the *at calls and O_NOFOLLOW, so an entry swapped for a link after the lookup is
// refused rather than followed. What is opened is checked on its own handle.
#include "os2/os2int.h"

#include <cerrno>
#include <fcntl.h>

int osstatentry(const ospath *p, struct stat *st)
{
    if (sysfstatat(p->objfd, p->objleaf.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISLNK(st->st_mode)) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

// Only plain files and directories are ever opened: a pipe or a device planted in a
// drive would hang a read or act on hardware.
static int plain(const struct stat *st)
{
    return S_ISREG(st->st_mode) || S_ISDIR(st->st_mode);
}

int osopenentry(const ospath *p)
{
    struct stat st;
    if (osstatentry(p, &st) != 0)
        return -1;
    if (!plain(&st)) {
        errno = EACCES;
        return -1;
    }
    return sysopenat(p->objfd, p->objleaf.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int osopendata(const ospath *p, int flags)
{
    int writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) || (!p->exists && (flags & O_CREAT));
    // close on exec: eautil and other children must not inherit our files
    int base = (flags & (O_ACCMODE | O_APPEND)) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // An existing entry is opened where it leads and never truncated before its
    // read-only bit is seen; a new one is created under its own name.
    int fd = p->exists ? sysopenat(p->objfd, p->objleaf.c_str(), base)
                       : sysopenat(p->dirfd, p->leaf.c_str(), base | (flags & (O_CREAT | O_EXCL)), 0666);
    if (fd < 0) {
        int e = errno;
        oserrlog("open", p->name.c_str(), e);
        errno = e;
        return -1;
    }
    struct stat st;
    int e = 0;
    if (sysfstat(fd, &st) != 0)
        e = errno;
    else if (S_ISDIR(st.st_mode))
        e = EISDIR;
    else if (!S_ISREG(st.st_mode) || (writes && osreadonly(&st)))
        e = EACCES;
    else if ((flags & O_TRUNC) && st.st_size != 0 && sysftruncate(fd, 0) != 0)
        e = errno;
    if (e) {
        sysclose(fd);
        errno = e;
        return -1;
    }
    if (writes)
        osarchive(fd);
    return fd;
}
