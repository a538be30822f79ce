// Current drive and directory of this machine, kept in locwpath for both systems'
// messages and for the Target's replies.
#include <cctype>
#include <cstring>

#include "os2/os2.h"
#include "startup/startup.h"

// A change of drive or directory goes to the system first and is then read back through getcwdir,
// so these variables follow the system's answer and not the caller's text.
int locwdrivenum = 3;
char locwdrivenam[8] = "C:\\";
char locwpath[WPATHBUF] = "C:\\";

int getcwdrive()
{
    int d;
    if (dosquerycurrentdisk(&d) != NO_ERROR)
        return 1;
    locwdrivenum = d;
    return 0;
}

int getcwdir()
{
    getcwdrive();
    // Drive 3 gives 64 + 3 = 67, the letter C.
    locwdrivenam[0] = (char)(64 + locwdrivenum);
    locwdrivenam[1] = ':';
    locwdrivenam[2] = '\\';
    locwdrivenam[3] = 0;
    char dir[PATHBUF];
    size_t len = sizeof dir;
    if (dosquerycurrentdir(locwdrivenum, dir, &len) != NO_ERROR)
        return 1;
    // The drive name already ends in a backslash, so a leading one is dropped: \A\B and A\B both
    // give C:\A\B.
    const char *rest = dir[0] == '\\' ? dir + 1 : dir;
    snprintf(locwpath, sizeof locwpath, "%s%s", locwdrivenam, rest);
    return 0;
}

int getdrnum(const char *text)
{
    int c = toupper((unsigned char)text[0]);
    if (c < 'A' || c > 'Z')
        return -1;
    return c - 'A' + 1;
}

int dodrive(const char *text)
{
    // Only the first character counts, so "d:\x" selects drive 4.
    int d = getdrnum(text);
    if (d < 0 || dossetdefaultdisk(d) != NO_ERROR)
        return 1;
    getcwdir();
    return 0;
}

int docd(const char *path)
{
    if (strlen(path) >= NAMEBUF || dossetcurrentdir(path) != NO_ERROR)
        return 1;
    getcwdir();
    return 0;
}
