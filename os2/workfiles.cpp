// The program's work files (lists, logs, settings, attribute streams, the records of
// kept copies) under the fixed names it gives them. A local user who can write in the
// directory may have put anything at such a name: a link to the settings or to
// another user's file, a hard link to a file outside the drive, a FIFO. So a work
// file is written as a new private file renamed over the name (whatever stood there
// goes as a name, nothing is written through it), and opened to be read or appended
// only when it is a regular file of this user with one link, never through a link.
// A read-only file at the name stays, as the layer's rule has it: writing it fails,
// and the step that wanted it says so.
#include "os2/os2int.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

int osownat(const char *path, int *dir, std::string *leaf, std::string *name)
{
    int drive;
    std::vector<std::string> comps;
    int rc = oslex(path, &drive, &comps, nullptr);
    if (rc)
        return rc;
    if (comps.empty())
        return ERROR_ACCESS_DENIED;   // a drive's root is no file
    std::string last = comps.back();
    comps.pop_back();
    ospath d;
    rc = oslookup(drive, comps, OSP_EXISTING, &d);
    if (rc)
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
    int fd = !d.isdir ? (errno = ENOTDIR, -1)
                      : d.objleaf == "." ? sysdup(d.objfd)
                                         : sysopenat(d.objfd, d.objleaf.c_str(),
                                                     O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    std::string dirname = d.name;
    osdone(&d);
    if (fd < 0)
        return e == ENOTDIR || e == ELOOP ? ERROR_PATH_NOT_FOUND : oserrno(e);
    *dir = fd;
    *leaf = last;
    if (name)
        *name = dirname + (dirname.back() == '\\' ? "" : "\\") + last;
    return NO_ERROR;
}

int osownfile(int fd)
{
    struct stat st;
    return sysfstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

// 1 when the entry at leaf is a read-only file, which is neither replaced nor removed
// (errno EACCES); a directory likewise (EISDIR).
static int stays(int dir, const std::string &leaf)
{
    struct stat st;
    if (sysfstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && osreadonly(&st));
}

// A new private file in dir put at leaf at once: the descriptor, or -1 with errno.
static int replace(int dir, const std::string &leaf)
{
    if (stays(dir, leaf))
        return -1;
    std::string tmp;
    int fd = ostmpat(dir, leaf, OS_NEWSUFFIX, &tmp);
    if (fd < 0)
        return -1;
    if (sysrenameat(dir, tmp.c_str(), dir, leaf.c_str()) != 0) {
        int e = errno;
        sysunlinkat(dir, tmp.c_str(), 0);
        sysclose(fd);
        errno = e;
        return -1;
    }
    osarchive(fd);
    return fd;
}

// The work file at leaf opened with flags, when it is one of ours; -1 with errno
// (ENOENT when there is none, EACCES when something else stands there).
static int openown(int dir, const std::string &leaf, int flags)
{
    int fd = sysopenat(dir, leaf.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENXIO || errno == EISDIR ? (errno = EACCES, -1) : -1;
    if (!osownfile(fd)) {
        sysclose(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

FILE *osfown(const char *path, const char *mode)
{
    if (!path || !mode || !strchr("rwa", mode[0])) {
        errno = EINVAL;
        return nullptr;
    }
    int dir;
    std::string leaf, name;
    int rc = osownat(path, &dir, &leaf, &name);
    if (rc) {
        errno = rc == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : rc == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    int update = strchr(mode, '+') != nullptr;
    int fd;
    if (mode[0] == 'r') {
        fd = openown(dir, leaf, update ? O_RDWR : O_RDONLY);
    } else if (mode[0] == 'w') {
        fd = replace(dir, leaf);
    } else if (stays(dir, leaf)) {
        fd = -1;
    } else {
        fd = openown(dir, leaf, O_RDWR | O_APPEND);
        int missing = fd < 0 && errno == ENOENT, notours = fd < 0 && errno == EACCES;
        if (notours) {
            // Not ours: its bytes are not this log's to go on from.
            char shown[SHOWNPATH];
            osvisible(shown, sizeof shown, name.c_str());
            fprintf(stderr, "%s: %s was not this program's own file (a link, a second name or "
                            "another user's); a new one takes its name\n",
                    program_invocation_short_name, shown);
        }
        if (fd >= 0)
            osarchive(fd);
        else if (missing || notours)
            fd = replace(dir, leaf);
    }
    int e = errno;
    sysclose(dir);
    if (fd < 0) {
        if (e != ENOENT)
            oserrlog("open", name.c_str(), e);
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

int osownremove(const char *path)
{
    int dir;
    std::string leaf, name;
    int rc = osownat(path, &dir, &leaf, &name);
    if (rc)
        return rc;
    struct stat st;
    if (sysfstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        rc = oserrno(errno);
    else if (stays(dir, leaf))
        rc = ERROR_ACCESS_DENIED;
    else if (sysunlinkat(dir, leaf.c_str(), 0) != 0)
        rc = oserrlog("unlink", name.c_str(), errno);
    sysclose(dir);
    return rc;
}

int osownrename(const char *from, const char *to)
{
    int a, b;
    std::string la, lb, name;
    int rc = osownat(from, &a, &la, &name);
    if (rc)
        return rc;
    rc = osownat(to, &b, &lb, nullptr);
    if (rc == NO_ERROR) {
        if (sysrenameat(a, la.c_str(), b, lb.c_str()) != 0)
            rc = oserrlog("rename", name.c_str(), errno);
        sysclose(b);
    }
    sysclose(a);
    return rc;
}

int oshostput(const char *host, const void *data, size_t n)
{
    std::string p = host, dirpath = ".", leaf = host;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos) {
        dirpath = slash == 0 ? "/" : p.substr(0, slash);
        leaf = p.substr(slash + 1);
    }
    if (leaf.empty() || leaf == "." || leaf == "..")
        return EISDIR;
    int dir = sysopen(dirpath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    std::string tmp;
    int fd = ostmpat(dir, leaf, OS_NEWSUFFIX, &tmp);
    int e = fd < 0 ? errno : 0;
    const uint8_t *b = (const uint8_t *)data;
    for (size_t done = 0; e == 0 && done < n;) {
        ssize_t w = syswrite(fd, b + done, n - done);
        if (w <= 0)
            e = w < 0 ? errno : EIO;
        else
            done += (size_t)w;
    }
    if (fd >= 0) {
        if (e == 0 && sysfchmod(fd, osfilemode()) != 0)
            e = errno;
        if (sysclose(fd) != 0 && e == 0)
            e = errno;
        if (e == 0 && sysrenameat(dir, tmp.c_str(), dir, leaf.c_str()) != 0)
            e = errno;
        if (e)
            sysunlinkat(dir, tmp.c_str(), 0);
    }
    sysclose(dir);
    return e;
}
