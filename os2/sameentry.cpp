// Whether two OS/2 paths name one entry: the program guards its own files by name
// against paths from the link, which may spell them in another case, with "." and
// "..", trailing full stops, or through a link inside the drive.
#include "os2/os2int.h"

static std::string dirof(const std::string &host)
{
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? std::string() : host.substr(0, slash);
}

static std::string nameof(const std::string &host)
{
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

int ossameentry(const char *a, const char *b)
{
    ospath pa, pb;
    if (osresolve(a, OSP_MAYBENEW, &pa) != NO_ERROR || osresolve(b, OSP_MAYBENEW, &pb) != NO_ERROR)
        return 0;
    // One directory and one name, as the file system ignores case: even an entry not
    // there yet would be created as the other.
    if (dirof(pa.host) == dirof(pb.host) && osnameeq(nameof(pa.host).c_str(), nameof(pb.host).c_str()))
        return 1;
    struct stat sa, sb;
    return pa.exists && pb.exists && sysstat(pa.host.c_str(), &sa) == 0 &&
           sysstat(pb.host.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
