// Creating and removing directories and deleting files, with OS/2's refusals: an
// existing directory is not created again, a read-only file is not deleted (Linux
// would let its owner, and root runs the tests), a drive's root or a current
// directory is not removed.
#include "os2/os2int.h"

#include <cerrno>

int doscreatedir(const char *path)
{
    ospath p;
    int rc = osresolve(path, OSP_MAYBENEW, &p);
    if (rc)
        return rc;
    if (p.exists)
        return ERROR_ACCESS_DENIED;
    if (sysmkdir(p.host.c_str(), 0777) != 0)
        return oserrlog("mkdir", p.host.c_str(), errno);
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
    struct stat st;
    if (!p.isdir || syslstat(p.host.c_str(), &st) != 0 || S_ISLNK(st.st_mode) ||
        p.name.size() == 3)
        return ERROR_ACCESS_DENIED;
    if (iscurrent(p))
        return ERROR_CURRENT_DIRECTORY;
    if (sysrmdir(p.host.c_str()) != 0)
        return oserrlog("rmdir", p.host.c_str(), errno);
    return NO_ERROR;
}

int dosdelete(const char *path)
{
    ospath p;
    int rc = osresolve(path, OSP_EXISTING, &p);
    if (rc)
        return rc;
    if (p.isdir || osreadonly(p.host.c_str()))
        return ERROR_ACCESS_DENIED;
    if (sysunlink(p.host.c_str()) != 0)
        return oserrlog("unlink", p.host.c_str(), errno);
    return NO_ERROR;
}
