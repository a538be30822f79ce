// Files opened through dosopen: the OS/2 open actions over a resolved host path,
// with the layer's read-only and archive rules.
#include "os2/dev.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

enum {
    OPEN_ACTION_EXISTMASK = 0x0F,
    OPEN_ACTION_NEWMASK = 0xF0,
    OPEN_ACCESS_MASK = 0x07,
};

int fileopen(devent *e, const char *path, unsigned openflags, unsigned openmode)
{
    ospath p;
    int rc = osresolve(path, OSP_MAYBENEW, &p);
    if (rc != NO_ERROR)
        return rc;
    unsigned access = openmode & OPEN_ACCESS_MASK;
    int flags;
    if (access == OPEN_ACCESS_READONLY)
        flags = O_RDONLY;
    else if (access == OPEN_ACCESS_WRITEONLY)
        flags = O_WRONLY;
    else if (access == OPEN_ACCESS_READWRITE)
        flags = O_RDWR;
    else
        return ERROR_INVALID_PARAMETER;
    int writes = access != OPEN_ACCESS_READONLY;
    if (p.exists) {
        unsigned action = openflags & OPEN_ACTION_EXISTMASK;
        if (p.isdir)
            return ERROR_ACCESS_DENIED;
        if (action == OPEN_ACTION_FAIL_IF_EXISTS)
            return ERROR_OPEN_FAILED;
        if (action == OPEN_ACTION_REPLACE_IF_EXISTS) {
            flags |= O_TRUNC;
            writes = 1;
        } else if (action != OPEN_ACTION_OPEN_IF_EXISTS) {
            return ERROR_INVALID_PARAMETER;
        }
        // Root ignores permissions, so the layer enforces read-only itself.
        if (writes && osreadonly(p.host.c_str()))
            return ERROR_ACCESS_DENIED;
    } else {
        if ((openflags & OPEN_ACTION_NEWMASK) != OPEN_ACTION_CREATE_IF_NEW)
            return ERROR_OPEN_FAILED;
        flags |= O_CREAT | O_EXCL;
        writes = 1;
    }
    int fd = sysopen(p.host.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return oserrlog("open", p.host.c_str(), errno);
    if (writes)
        osarchive(p.host.c_str());
    e->fd = fd;
    return NO_ERROR;
}

int fileread(devent *e, void *buf, size_t n, size_t *got)
{
    size_t have = 0;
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
