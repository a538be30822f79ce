// Creating and removing directories and deleting files, with OS/2's refusals: an
// existing directory is not created again (a whole path may be, parents first), a read-only file is not deleted (Linux
// would let its owner, and root runs the tests), a drive's root or a current
// directory is not removed. Each acts in the directory handle its lookup found.
#include "os2/os2int.h"

#include <cerrno>
#include <fcntl.h>

int doscreatedir(const char *path)
{
    ospath p;
    int rc = osresolve(path, OSP_MAYBENEW, &p);
    if (rc)
        return rc;
    if (p.exists)
        rc = ERROR_ACCESS_DENIED;
    else if (sysmkdirat(p.dirfd, p.leaf.c_str(), 0777) != 0)
        rc = oserrlog("mkdir", p.name.c_str(), errno);
    osdone(&p);
    return rc;
}

// The errno value behind a resolver's refusal, for the words of a failure line.
static int whyof(int rc)
{
    switch (rc) {
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_INVALID_DRIVE:
        return ENODEV;
    case ERROR_ACCESS_DENIED:   // the name is a link leading out of the drive or nowhere
        return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return ENOTDIR;
    }
}

int osmakedirs(const char *path, int *err)
{
    int drive, dummy = 0;
    std::vector<std::string> comps, upto;
    if (!err)
        err = &dummy;
    int rc = oslex(path, &drive, &comps, nullptr);
    if (rc) {
        *err = whyof(rc);
        return rc;
    }
    // level by level from the root: each missing one made in the handle of the one
    // above, each existing one looked up as any path is (a link inside the drive
    // followed)
    for (const std::string &c : comps) {
        upto.push_back(c);
        ospath p;
        if ((rc = oslookup(drive, upto, OSP_MAYBENEW, &p)) != 0) {
            *err = whyof(rc);
            return rc;
        }
        if (p.exists && !p.isdir) {
            *err = &c == &comps.back() ? EEXIST : ENOTDIR;
            rc = ERROR_ACCESS_DENIED;
        } else if (!p.exists && sysmkdirat(p.dirfd, p.leaf.c_str(), 0777) != 0) {
            *err = errno;
            rc = oserrlog("mkdir", p.name.c_str(), errno);
        }
        osdone(&p);
        if (rc)
            return rc;
    }
    return NO_ERROR;
}

static int iscurrent(const ospath &p)
{
    std::lock_guard<std::mutex> g(oscwdlock);
    return osnameeq(oscurdir[p.drive].c_str(), p.name.substr(3).c_str());
}

int dosdeletedir(const char *path)
{
    ospath p;
    int rc = osresolvedir(path, &p);
    if (rc)
        return rc;
    if (!p.isdir || p.islink || p.name.size() == 3)
        rc = ERROR_ACCESS_DENIED;
    else if (iscurrent(p))
        rc = ERROR_CURRENT_DIRECTORY;
    else if (sysunlinkat(p.dirfd, p.leaf.c_str(), AT_REMOVEDIR) != 0)
        rc = oserrlog("rmdir", p.name.c_str(), errno);
    osdone(&p);
    return rc;
}

int dosdelete(const char *path)
{
    ospath p;
    int rc = osresolve(path, OSP_EXISTING, &p);
    if (rc)
        return rc;
    struct stat st;
    // a link inside the drive goes itself; what it leads to stays
    if (p.isdir || osstatentry(&p, &st) != 0 || osreadonly(&st))
        rc = ERROR_ACCESS_DENIED;
    else if (sysunlinkat(p.dirfd, p.leaf.c_str(), 0) != 0)
        rc = oserrlog("unlink", p.name.c_str(), errno);
    osdone(&p);
    return rc;
}
