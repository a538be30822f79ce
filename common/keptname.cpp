// The fixed names beside a destination that a kept copy of it waits under and its
// record: "." + the destination's name + PARTSUFFIX, and the same with KEEPSUFFIX.
// Hidden from the tree walks by the leading full stop. Only a kept copy stands at
// the first name (an unfinished copy has a name of its own no one can guess), and
// whatever else stands at either is never written through: a copy is put there by a
// rename, and found again only when its record vouches for it.
#include <cstring>

#include "common/common.h"

enum { NAMEMAX = 255 };   // longest single name the host file systems take

size_t dirpartlen(const char *path)
{
    size_t cut = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            cut = i + 1;
    return cut;
}

// "." + path's name (shortened to fit) + suffix in path's directory.
static int hiddenname(const char *path, const char *suffix, char *out, int n)
{
    size_t len = strlen(path), cut = dirpartlen(path);
    const char *name = path + cut;
    size_t namelen = len - cut;
    if (namelen == 0)
        return 1;
    // A long name is shortened rather than refused: the file can still be kept.
    size_t extra = 1 + strlen(suffix);
    size_t limit = (size_t)n - 1 < OSPATHMAX ? (size_t)n - 1 : (size_t)OSPATHMAX;
    if (cut + extra + 1 > limit)
        return 1;
    size_t keep = namelen;
    if (keep + extra > NAMEMAX)
        keep = NAMEMAX - extra;
    if (cut + extra + keep > limit)
        keep = limit - cut - extra;
    snprintf(out, n, "%.*s.%.*s%s", (int)cut, path, (int)keep, name, suffix);
    return 0;
}

int keptname(const char *path, char *out, int n)
{
    return hiddenname(path, PARTSUFFIX, out, n);
}

int keepname(const char *path, char *out, int n)
{
    return hiddenname(path, KEEPSUFFIX, out, n);
}
