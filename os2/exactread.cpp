// Reading a file by its exact name, extent by extent: a sparse disk image is read as
// its data, and its holes are told to the caller rather than read as zeros.
#include "os2/exactint.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

struct osxfile {
    int fd;
};

int osxopen(const char *base, const std::string &rel, osxfile **f, osxmeta *m)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_FIND, &at);
    if (rc)
        return rc;
    struct stat st;
    int fd = -1;
    if (sysfstatat(at.dirfd, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        rc = errno;
    else if (S_ISDIR(st.st_mode))
        rc = EISDIR;
    else if ((fd = osxopenas(at.dirfd, at.leaf, &st)) < 0)
        rc = errno;
    sysclose(at.dirfd);
    if (rc)
        return rc;
    sysfstat(fd, &st);
    osxfill(&st, fd, "", m);
    *f = new osxfile{fd};
    return 0;
}

int osxextent(osxfile *f, uint64_t off, uint64_t *data, uint64_t *end)
{
    off_t d = syslseek(f->fd, (off_t)off, SEEK_DATA);
    off_t e = d >= 0 ? syslseek(f->fd, d, SEEK_HOLE) : -1;
    if (d < 0 && errno == ENXIO)
        return ENXIO;
    if (e < 0) {
        // no hole search here: all of it is data
        if (errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        struct stat st;
        if (sysfstat(f->fd, &st) != 0)
            return errno;
        if (off >= (uint64_t)st.st_size)
            return ENXIO;
        d = (off_t)off;
        e = st.st_size;
    }
    *data = (uint64_t)d;
    *end = (uint64_t)e;
    return 0;
}

int osxread(osxfile *f, uint64_t off, void *buf, size_t n, size_t *got)
{
    ssize_t r = syspread(f->fd, buf, n, (off_t)off);
    if (r < 0)
        return errno;
    *got = (size_t)r;
    return 0;
}

void osxclose(osxfile *f)
{
    if (!f)
        return;
    sysclose(f->fd);
    delete f;
}
