// Whether two OS/2 paths name one entry: the program guards its own files by name
// against paths from the link, which may spell them in another case, with "." and
// "..", trailing full stops, or through a link inside the drive.
#include "os2/os2int.h"

static int same(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static int sameentries(const ospath &a, const ospath &b)
{
    struct stat sa, sb;
    // One directory and one name, as the file system ignores case: even an entry not
    // there yet would be created as the other.
    if (sysfstat(a.dirfd, &sa) == 0 && sysfstat(b.dirfd, &sb) == 0 && same(sa, sb) &&
        osnameeq(a.leaf.c_str(), b.leaf.c_str()))
        return 1;
    return a.exists && b.exists && osstatentry(&a, &sa) == 0 && osstatentry(&b, &sb) == 0 &&
           same(sa, sb);
}

int ossameentry(const char *a, const char *b)
{
    ospath pa, pb;
    if (osresolve(a, OSP_MAYBENEW, &pa) != NO_ERROR)
        return 0;
    int r = 0;
    if (osresolve(b, OSP_MAYBENEW, &pb) == NO_ERROR) {
        r = sameentries(pa, pb);
        osdone(&pb);
    }
    osdone(&pa);
    return r;
}
