// The lookup half of the resolver, on handles. A path from the link is outside input,
// and a local user who can write in a shared drive may swap any directory of it for
// a link while we work, so no step here hands the kernel more than one name: each
// component is opened with O_NOFOLLOW relative to the handle of the directory before
// it, starting from the drive's root handle. A link inside the drive is read and its
// target walked the same way, ".." by walking the parent again from the root; a
// target that climbs above the root or names a place outside the drive makes the
// link absent. This needs nothing beyond openat and O_PATH (Linux 2.6.39), and holds
// on kernels without openat2.
#include "os2/os2int.h"

#include <cerrno>
#include <fcntl.h>

enum { MAXLINKS = 40 };   // links followed in one lookup, as Linux allows in a path

// Where a walk stands.
struct walker {
    int drive;
    int fd;                          // handle (O_PATH) of the current directory; owned
    std::vector<std::string> real;   // its names on disk below the drive root
    int links;                       // links followed so far
};

static const int DIRFLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// At the root; 0 or an errno value.
static int wroot(walker *w)
{
    w->real.clear();
    w->fd = sysdup(osdrivefd[w->drive]);
    return w->fd < 0 ? errno : 0;
}

static void wend(walker *w)
{
    if (w->fd >= 0)
        sysclose(w->fd);
    w->fd = -1;
}

// Into the subdirectory name (on disk, not a link) of the current directory.
static int wstep(walker *w, const std::string &name)
{
    int fd = sysopenat(w->fd, name.c_str(), DIRFLAGS);
    if (fd < 0)
        return errno == ELOOP ? ENOTDIR : errno;
    sysclose(w->fd);
    w->fd = fd;
    w->real.push_back(name);
    return 0;
}

// Up one level. The parent is walked again from the root rather than opened as "..":
// a directory moved elsewhere meanwhile has its ".." elsewhere too. ENOENT above the
// root: the name climbs out of the drive.
static int wup(walker *w)
{
    if (w->real.empty())
        return ENOENT;
    std::vector<std::string> path(w->real.begin(), w->real.end() - 1);
    wend(w);
    int rc = wroot(w);
    for (size_t i = 0; rc == 0 && i < path.size(); i++)
        rc = wstep(w, path[i]);
    return rc;
}

static int wdown(walker *w, const std::string &name);

// Follows the link name of the current directory: the walk ends in the directory
// holding what the link leads to, and *leaf is its name there ("." when it is that
// directory itself; never a link). ENOENT when the target lies outside the drive or
// is missing on the way, ELOOP past MAXLINKS.
static int wlink(walker *w, std::string name, std::string *leaf)
{
    if (++w->links > MAXLINKS)
        return ELOOP;
    std::string t;
    if (sysreadlinkat(w->fd, name.c_str(), &t) < 0)
        return errno;
    if (t.empty())
        return ENOENT;
    int rc;
    if (t[0] == '/') {
        // an absolute target counts when it lies below the drive's root as we know it
        const std::string &root = osdrive[w->drive];
        size_t n = root == "/" ? 0 : root.size();
        if (t.compare(0, n, root, 0, n) != 0 || (t.size() > n && t[n] != '/'))
            return ENOENT;
        t.erase(0, n);
        wend(w);
        if ((rc = wroot(w)) != 0)
            return rc;
    }
    std::vector<std::string> parts;
    for (size_t at = 0; at <= t.size();) {
        size_t slash = t.find('/', at);
        if (slash == std::string::npos)
            slash = t.size();
        parts.push_back(t.substr(at, slash - at));
        at = slash + 1;
    }
    *leaf = ".";
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string &c = parts[i];
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            if ((rc = wup(w)) != 0)
                return rc;
            continue;
        }
        if (i + 1 == parts.size()) {
            *leaf = c;
            break;
        }
        if ((rc = wdown(w, c)) != 0)
            return rc;
    }
    if (*leaf == ".")
        return 0;
    struct stat st;
    if (sysfstatat(w->fd, leaf->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return S_ISLNK(st.st_mode) ? wlink(w, *leaf, leaf) : 0;
}

// Into the directory name (on disk) of the current directory, a link followed.
static int wdown(walker *w, const std::string &name)
{
    struct stat st;
    if (sysfstatat(w->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISLNK(st.st_mode))
        return S_ISDIR(st.st_mode) ? wstep(w, name) : ENOTDIR;
    std::string leaf;
    int rc = wlink(w, name, &leaf);
    if (rc || leaf == ".")
        return rc;
    return wstep(w, leaf);
}

int osstepdir(int drive, int dir, std::vector<std::string> *real, const std::string &name, int *out)
{
    walker w = {drive, sysdup(dir), *real, 0};
    if (w.fd < 0)
        return errno;
    int rc = wdown(&w, name);
    if (rc) {
        wend(&w);
        return rc;
    }
    *out = w.fd;
    real->swap(w.real);
    return 0;
}

int osentryat(int drive, int dir, const std::vector<std::string> &real, const std::string &name,
              ospath *p)
{
    struct stat st;
    if (sysfstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ERROR_FILE_NOT_FOUND;
    int own = sysdup(dir);
    if (own < 0)
        return oserrno(errno);
    ospath q;
    q.dirfd = own;
    q.leaf = name;
    q.drive = drive;
    q.exists = 1;
    if (!S_ISLNK(st.st_mode)) {
        q.objfd = own;
        q.objleaf = name;
        q.objreal = real;
        q.isdir = S_ISDIR(st.st_mode);
        *p = q;
        return NO_ERROR;
    }
    walker w = {drive, sysdup(dir), real, 0};
    std::string leaf;
    int rc = w.fd < 0 ? errno : wlink(&w, name, &leaf);
    if (rc == 0 && sysfstatat(w.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        rc = errno;
    if (rc) {
        wend(&w);
        sysclose(own);
        return rc == EMFILE || rc == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_FILE_NOT_FOUND;
    }
    q.objfd = w.fd;
    q.objleaf = leaf;
    q.objreal = w.real;
    q.isdir = S_ISDIR(st.st_mode);
    q.islink = 1;
    *p = q;
    return NO_ERROR;
}

// 1 when the entry name of the current directory may be used: it exists and, if it
// is a link, leads somewhere inside the drive.
static int usable(walker *w, const std::string &name)
{
    ospath p;
    if (osentryat(w->drive, w->fd, w->real, name, &p) != NO_ERROR)
        return 0;
    osdone(&p);
    return 1;
}

// The entry of the current directory named comp: the exact name, else the first name
// in byte order that differs only in case. A link leading out of the drive is absent,
// so it gives way to a usable name; it is the answer only when nothing usable
// matches, so that the caller refuses to create through it. 0 when none.
static int findentry(walker *w, const std::string &comp, std::string *found)
{
    struct stat st;
    int exact = sysfstatat(w->fd, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exact && (!S_ISLNK(st.st_mode) || usable(w, comp))) {
        *found = comp;
        return 1;
    }
    if (!exact && errno != ENOENT)
        return 0;
    std::vector<std::string> names;
    int list = sysopenat(w->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0)
        return 0;
    int rc = syslistdirfd(list, &names);
    sysclose(list);
    if (rc != 0)
        return 0;
    const std::string *best = nullptr, *absent = nullptr;
    for (const std::string &n : names) {
        if (n == comp || !osnameeq(n.c_str(), comp.c_str()))
            continue;
        if (!usable(w, n)) {
            if (!absent || n < *absent)
                absent = &n;
        } else if (!best || n < *best) {
            best = &n;
        }
    }
    if (best)
        *found = *best;
    else if (exact)
        *found = comp;
    else if (absent)
        *found = *absent;
    else
        return 0;
    return 1;
}

int oslookup(int drive, const std::vector<std::string> &comps, int how, ospath *p)
{
    if (drive < 1 || drive > 26 || osdrivefd[drive] < 0)
        return ERROR_INVALID_DRIVE;
    walker w = {drive, -1, {}, 0};
    if (wroot(&w) != 0)
        return oserrno(errno);
    std::string name = std::string(1, (char)('A' + drive - 1)) + ":\\";
    ospath q;
    if (comps.empty()) {
        q.dirfd = q.objfd = w.fd;
        q.leaf = q.objleaf = ".";
        q.exists = q.isdir = 1;
    }
    for (size_t i = 0; i < comps.size(); i++) {
        int last = i + 1 == comps.size();
        if (i)
            name += '\\';
        std::string found;
        if (!findentry(&w, comps[i], &found)) {
            if (!last || how == OSP_EXISTING) {
                wend(&w);
                return last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            }
            q.dirfd = q.objfd = w.fd;
            q.leaf = q.objleaf = comps[i];
            q.objreal = w.real;
            name += comps[i];
            break;
        }
        name += found;
        if (!last) {
            if (wdown(&w, found) != 0) {
                wend(&w);
                return ERROR_PATH_NOT_FOUND;
            }
            continue;
        }
        int rc = osentryat(drive, w.fd, w.real, found, &q);
        wend(&w);
        if (rc == ERROR_FILE_NOT_FOUND)
            // the name is taken by a link we must not follow: creating through it
            // would write outside the drive
            return how == OSP_EXISTING ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        if (rc)
            return rc;
    }
    q.name = name;
    q.drive = drive;
    *p = q;
    return NO_ERROR;
}
