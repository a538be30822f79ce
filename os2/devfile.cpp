// Files opened through dosopen: the OS/2 open actions over a resolved entry,
// with the layer's read-only and archive rules.
#include "os2/dev.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Turns an OS/2 open request into a POSIX descriptor kept in the entry's fd, then moves bytes
// through it. fileopen resolves the path, has actionflags translate access mode and open action,
// and passes both results to osopendata; the read, write and close calls need only that fd. Failed
// system calls come back as OS/2 codes through oserrno.
enum {
    OPEN_ACTION_EXISTMASK = 0x0F,
    OPEN_ACTION_NEWMASK = 0xF0,
    OPEN_ACCESS_MASK = 0x07,
};

// The open flags of OS/2's open actions for an entry; 0, or an error code.
static int actionflags(const ospath &p, unsigned openflags, unsigned openmode, int *flags)
{
    unsigned access = openmode & OPEN_ACCESS_MASK;
    if (access == OPEN_ACCESS_READONLY)
        *flags = O_RDONLY;
    else if (access == OPEN_ACCESS_WRITEONLY)
        *flags = O_WRONLY;
    else if (access == OPEN_ACCESS_READWRITE)
        *flags = O_RDWR;
    else
        return ERROR_INVALID_PARAMETER;
    // For a new name only the high four bits of openflags count. O_EXCL makes the open fail if the
    // name appeared since the lookup.
    if (!p.exists) {
        if ((openflags & OPEN_ACTION_NEWMASK) != OPEN_ACTION_CREATE_IF_NEW)
            return ERROR_OPEN_FAILED;
        *flags |= O_CREAT | O_EXCL;
        return NO_ERROR;
    }
    unsigned action = openflags & OPEN_ACTION_EXISTMASK;
    if (p.isdir)
        return ERROR_ACCESS_DENIED;
    if (action == OPEN_ACTION_FAIL_IF_EXISTS)
        return ERROR_OPEN_FAILED;
    // osopendata does the truncation itself, after its read-only check, so a refused open leaves
    // the old contents.
    if (action == OPEN_ACTION_REPLACE_IF_EXISTS)
        *flags |= O_TRUNC;
    else if (action != OPEN_ACTION_OPEN_IF_EXISTS)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

int fileopen(devent *e, const char *path, unsigned openflags, unsigned openmode)
{
    ospath p;
    int rc = osresolve(path, OSP_MAYBENEW, &p);
    if (rc != NO_ERROR)
        return rc;
    int flags = 0;
    rc = actionflags(p, openflags, openmode, &flags);
    if (rc == NO_ERROR) {
        // the layer itself refuses to write to a read-only file: root ignores permissions
        int fd = osopendata(&p, flags);
        if (fd < 0)
            rc = oserrno(errno);
        else
            e->fd = fd;
    }
    // rc already holds the translated errno, so the release can't disturb it.
    osdone(&p);
    return rc;
}

int fileread(devent *e, void *buf, size_t n, size_t *got)
{
    size_t have = 0;
    // Short reads add up: with n = 100, reads of 60 and then 0 give *got = 60 and NO_ERROR.
    while (have < n) {
        ssize_t r = sysread(e->fd, (char *)buf + have, n - have);
        if (r < 0) {
            *got = have;
            return oserrno(errno);
        }
        if (r == 0)
            break;
        have += (size_t)r;
    }
    *got = have;
    return NO_ERROR;
}

int filewrite(devent *e, const void *buf, size_t n, size_t *put)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = syswrite(e->fd, (const char *)buf + done, n - done);
        // Zero counts as failure too, or the loop could spin without progress.
        if (w <= 0) {
            *put = done;
            return w < 0 ? oserrno(errno) : ERROR_GEN_FAILURE;
        }
        done += (size_t)w;
    }
    *put = done;
    return NO_ERROR;
}

int fileclose(devent *e)
{
    int r = sysclose(e->fd);
    e->fd = -1;
    return r == 0 ? NO_ERROR : oserrno(errno);
}
