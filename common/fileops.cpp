// Small operations on this machine's files that both systems' handlers use: a
// received path made a name, the archive bit, an empty file.
#include <cstring>

#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"

// Copies a received path into a name buffer without its line end. 1 when it does
// not fit (out is then ""), else 0.
int takepath(char *out, int n, const char *path)
{
    if ((int)strlen(path) >= n) {
        out[0] = 0;
        return 1;
    }
    strcpy(out, path);
    stripcr(out);
    return 0;
}

int chkarch(const char *path)
{
    char name[NAMEBUF];
    filestatus fs;
    if (takepath(name, sizeof name, path) != 0 || dosquerypathinfo(name, &fs) != NO_ERROR)
        return 1;
    return (fs.attr & FILE_ARCHIVED) ? 0 : 1;
}

int updfilearch(const char *path)
{
    char name[NAMEBUF];
    filestatus fs;
    if (takepath(name, sizeof name, path) != 0 || dosquerypathinfo(name, &fs) != NO_ERROR)
        return 1;
    fs.attr &= ~(uint32_t)FILE_ARCHIVED;
    return dossetpathinfo(name, &fs) == NO_ERROR ? 0 : 1;
}

// A new empty file renamed over the old one, as a received file is: emptying the old
// one in place would empty every other name of it too, and a hard link planted in
// the drive may be the name of a file outside it.
int mkzerolocfile(const char *path)
{
    sweepparts(path);
    FILE *f = osfnew(path);
    return f && osfput(f) == NO_ERROR ? 0 : 1;
}
