// OS/2's current drive and its one current directory per drive. The host process
// never changes its own directory: eautil, started from here, inherits the start-up
// directory, which is where the program keeps its work files.
#include "os2/os2int.h"

#include <cstring>

int oscurdrive = 3;
std::string oscurdir[27];
std::mutex oscwdlock;

static int mapped(int drive)
{
    return drive >= 1 && drive <= 26 && osdrivefd[drive] >= 0;
}

int dosquerycurrentdisk(int *drive)
{
    if (!drive)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(oscwdlock);
    *drive = oscurdrive;
    return NO_ERROR;
}

int dossetdefaultdisk(int drive)
{
    if (!mapped(drive))
        return ERROR_INVALID_DRIVE;
    std::lock_guard<std::mutex> g(oscwdlock);
    oscurdrive = drive;
    return NO_ERROR;
}

int dosquerycurrentdir(int drive, char *buf, size_t *len)
{
    if (!buf || !len)
        return ERROR_INVALID_PARAMETER;
    std::string cur;
    {
        std::lock_guard<std::mutex> g(oscwdlock);
        if (drive == 0)
            drive = oscurdrive;
        if (drive < 1 || drive > 26 || osdrivefd[drive] < 0)
            return ERROR_INVALID_DRIVE;
        cur = oscurdir[drive];
    }
    if (cur.size() + 1 > *len) {
        *len = cur.size() + 1;
        return ERROR_BUFFER_OVERFLOW;
    }
    memcpy(buf, cur.c_str(), cur.size() + 1);
    *len = cur.size();
    return NO_ERROR;
}

int dossetcurrentdir(const char *path)
{
    ospath p;
    int rc = osresolvedir(path, &p);
    if (rc)
        return rc;
    osdone(&p);
    if (!p.isdir)
        return ERROR_PATH_NOT_FOUND;
    std::lock_guard<std::mutex> g(oscwdlock);
    oscurdir[p.drive] = p.name.substr(3);
    return NO_ERROR;
}

int dosqueryfsinfo(int drive)
{
    if (drive == 0) {
        std::lock_guard<std::mutex> g(oscwdlock);
        drive = oscurdrive;
    }
    return mapped(drive) ? NO_ERROR : ERROR_INVALID_DRIVE;
}

void doserror(int flag)
{
}
