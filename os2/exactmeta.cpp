// Describing entries by their exact names: one entry, a directory's entries, a file's
// extended attributes. A link is described as itself and never opened.
#include "os2/exactint.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>

#include "os2/xattr.h"

// The names of the ids met so far: a tree holds thousands of files of a few owners,
// and each lookup reads the user and group databases. Guarded by namelock.
static std::map<uint32_t, std::string> usernames, groupnames;
static std::mutex namelock;

static std::string nameof(std::map<uint32_t, std::string> *cache, uint32_t id, int isgroup)
{
    std::lock_guard<std::mutex> g(namelock);
    auto it = cache->find(id);
    if (it != cache->end())
        return it->second;
    std::string name;
    if ((isgroup ? sysgroupname((gid_t)id, &name) : sysusername((uid_t)id, &name)) != 0)
        name.clear();
    (*cache)[id] = name;
    return name;
}

void osxfill(const struct stat *st, int fd, const std::string &target, osxmeta *m)
{
    osxmeta x = {};
    x.type = S_ISREG(st->st_mode) ? OSX_FILE : S_ISDIR(st->st_mode) ? OSX_DIR
           : S_ISLNK(st->st_mode) ? OSX_LINK : OSX_OTHER;
    x.mode = st->st_mode & 07777;
    x.mtime = st->st_mtim.tv_sec;
    x.mtimens = (uint32_t)st->st_mtim.tv_nsec;
    x.size = x.type == OSX_FILE ? (uint64_t)st->st_size : x.type == OSX_LINK ? target.size() : 0;
    x.uid = st->st_uid;
    x.gid = st->st_gid;
    x.owner = nameof(&usernames, x.uid, 0);
    x.group = nameof(&groupnames, x.gid, 1);
    if (x.type == OSX_LINK)
        x.target = target;
    if (x.type == OSX_FILE || x.type == OSX_DIR)
        x.attr = osattrword(fd, st);
    x.dev = st->st_dev;
    x.ino = st->st_ino;
    x.nlink = (uint32_t)st->st_nlink;
    *m = x;
}

int osxopenas(int dir, const std::string &name, const struct stat *st)
{
    if (S_ISLNK(st->st_mode) || !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode))) {
        errno = S_ISLNK(st->st_mode) ? ELOOP : EINVAL;
        return -1;
    }
    int fd = sysopenat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat now;
    if (sysfstat(fd, &now) != 0 || now.st_dev != st->st_dev || now.st_ino != st->st_ino) {
        sysclose(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

// The entry name of dir. A file or directory that can't be opened (no read permission)
// is still described, its OS/2 bits as the defaults.
static int describe(int dir, const std::string &name, osxmeta *m)
{
    struct stat st;
    if (sysfstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    std::string target;
    if (S_ISLNK(st.st_mode) && sysreadlinkat(dir, name.c_str(), &target) < 0)
        return errno;
    int fd = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? osxopenas(dir, name, &st) : -1;
    if (fd >= 0)
        sysfstat(fd, &st);   // the times as the handle sees them, for the archive bit
    osxfill(&st, fd, target, m);
    if (fd >= 0)
        sysclose(fd);
    return 0;
}

int osxstat(const char *base, const std::string &rel, osxmeta *m)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_FIND, &at);
    if (rc)
        return rc;
    rc = describe(at.dirfd, at.leaf, m);
    sysclose(at.dirfd);
    return rc;
}

int osxlist(const char *base, const std::string &rel,
            std::vector<std::pair<std::string, osxmeta>> *ents)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_FIND, &at);
    if (rc)
        return rc;
    int fd = sysopenat(at.dirfd, at.leaf.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    sysclose(at.dirfd);
    if (fd < 0)
        return errno == ELOOP ? ENOTDIR : errno;
    std::vector<std::string> names;
    if (syslistdirfd(fd, &names) != 0) {
        rc = errno;
        sysclose(fd);
        return rc;
    }
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, osxmeta>> out;
    for (const std::string &n : names) {
        osxmeta m;
        rc = describe(fd, n, &m);
        if (rc == ENOENT)
            continue;
        if (rc)
            break;
        out.emplace_back(n, m);
    }
    sysclose(fd);
    if (rc && rc != ENOENT)
        return rc;
    ents->swap(out);
    return 0;
}

int osxxattrs(const char *base, const std::string &rel, std::vector<osxattr> *xa)
{
    osxat at;
    int rc = osxwalk(base, rel, OSXW_FIND, &at);
    if (rc)
        return rc;
    struct stat st;
    std::vector<eaentry> eas;
    if (sysfstatat(at.dirfd, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        rc = errno;
    } else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        int fd = osxopenas(at.dirfd, at.leaf, &st);
        rc = fd < 0 ? errno : xalist(fd, eas);
        if (fd >= 0)
            sysclose(fd);
    }
    sysclose(at.dirfd);
    if (rc)
        return rc;
    xa->clear();
    for (const eaentry &e : eas)
        xa->push_back({e.name, std::string(e.value.begin(), e.value.end())});
    return 0;
}
