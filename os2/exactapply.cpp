// Giving a copy the metadata of its original. The order matters: a change of owner
// clears the set-id bits, so the owner goes before the permission bits; the
// modification time goes last, since writing data would move it (attributes, owner and
// mode move only the change time); and the archive record is written with the time
// the file will show, or the file would read as changed since it was archived.
#include "os2/exactint.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "os2/xattr.h"

int osxreplaceable(int dir, const std::string &name)
{
    struct stat st;
    if (sysfstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    return osreadonly(&st) ? EACCES : 0;
}

// The ids m's owner and group have here: by name when the name is known here, else
// the numbers as they came.
static void idsof(const osxmeta *m, uid_t *uid, gid_t *gid)
{
    if (m->owner.empty() || sysuserid(m->owner.c_str(), uid) != 0)
        *uid = m->uid;
    if (m->group.empty() || sysgroupid(m->group.c_str(), gid) != 0)
        *gid = m->gid;
}

// The permission bits a copy may get: the set-id bits only from root, as an archiver
// restores them.
static mode_t modeof(const osxmeta *m)
{
    return (mode_t)(m->mode & (geteuid() == 0 ? 07777 : 01777));
}

static void timesof(const osxmeta *m, struct timespec ts[2])
{
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = (time_t)m->mtime;
    ts[1].tv_nsec = (long)m->mtimens;
}

// Exactly xa as the file's user extended attributes.
static int setxattrs(int fd, const std::vector<osxattr> &xa)
{
    std::vector<eaentry> have, gone, want;
    int rc = xalist(fd, have);
    if (rc)
        return rc;
    for (const osxattr &a : xa)
        want.push_back({a.name, std::vector<uint8_t>(a.value.begin(), a.value.end())});
    for (const eaentry &e : have)
        if (std::none_of(xa.begin(), xa.end(), [&](const osxattr &a) { return a.name == e.name; }))
            gone.push_back(e);
    if ((rc = xaremove(fd, gone)) != 0)
        return rc;
    return want.empty() ? 0 : xaset(fd, want, 1);
}

int osxapplyfd(int fd, const osxmeta *m, const std::vector<osxattr> &xa)
{
    int rc = setxattrs(fd, xa);
    if (rc)
        return rc;
    struct stat st;
    if (sysfstat(fd, &st) != 0)
        return errno;
    // hidden, system and archive (read-only is the mode's), recorded with the time the
    // file is about to show
    struct stat will = st;
    will.st_mtim.tv_sec = (time_t)m->mtime;
    will.st_mtim.tv_nsec = (long)m->mtimens;
    if ((rc = osattrrecord(fd, &will, m->attr)) != 0)
        return rc;
    if (geteuid() == 0) {
        uid_t uid;
        gid_t gid;
        idsof(m, &uid, &gid);
        if (sysfchown(fd, uid, gid) != 0)
            return errno;
    }
    if (sysfchmod(fd, modeof(m)) != 0)
        return errno;
    struct timespec ts[2];
    timesof(m, ts);
    return sysfutimens(fd, ts) != 0 ? errno : 0;
}

int osxapplylink(int dir, const std::string &name, const osxmeta *m)
{
    if (geteuid() == 0) {
        uid_t uid;
        gid_t gid;
        idsof(m, &uid, &gid);
        if (sysfchownat(dir, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
    }
    struct timespec ts[2];
    timesof(m, ts);
    return sysutimensat(dir, name.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
}
