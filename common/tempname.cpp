// The temporary name a received file is written under: beside the destination, so
// the final rename stays on one file system, and hidden from the tree walks by its
// leading full stop.
#include <cstring>

#include "common/common.h"

static const char tempsuffix[] = PARTSUFFIX;
enum { NAMEMAX = 255 };   // longest single name the host file systems take

size_t dirpartlen(const char *path)
{
    size_t cut = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            cut = i + 1;
    return cut;
}

int tempname(const char *path, char *out, int n)
{
    size_t len = strlen(path), cut = dirpartlen(path);
    const char *name = path + cut;
    size_t namelen = len - cut;
    if (namelen == 0)
        return 1;
    // A long name is shortened rather than refused: the file can still be received,
    // and only one receive runs at a time.
    size_t extra = 1 + sizeof tempsuffix - 1;
    size_t limit = (size_t)n - 1 < OSPATHMAX ? (size_t)n - 1 : (size_t)OSPATHMAX;
    if (cut + extra + 1 > limit)
        return 1;
    size_t keep = namelen;
    if (keep + extra > NAMEMAX)
        keep = NAMEMAX - extra;
    if (cut + extra + keep > limit)
        keep = limit - cut - extra;
    snprintf(out, n, "%.*s.%.*s%s", (int)cut, path, (int)keep, name, tempsuffix);
    return 0;
}
