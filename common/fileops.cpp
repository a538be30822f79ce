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

int mkzerolocfile(const char *path)
{
    FILE *f = osfopen(path, "wb");
    if (f == nullptr)
        return 1;
    return fclose(f) == 0 ? 0 : 1;
}
