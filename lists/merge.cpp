// Merging the walk results into the transfer list LOCREM.LST (Source) and into the
// list the Source fetches, ALLFILES.LST (Target). The order of the pieces is the order
// of the work: the group's TO lines, the walked TO files, then the FROM side.
#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"

static void listname(char *out, const char *name)
{
    basefile(out, BASELEN, name);
}

static int merge(const char *dst, const char *first, const char *second)
{
    char d[BASELEN], a[BASELEN], b[BASELEN];
    listname(d, dst);
    listname(b, second);
    int bad = 0;
    if (first) {
        listname(a, first);
        bad = copyafile(d, a);
    }
    return bad | catafile(d, b);
}

// The transfer list is built under another name and takes its own only once it is
// whole: a Source stopped while the group is being prepared leaves no LOCREM.LST, so
// a retry can't take a list without the Target's part of the group (or one whose
// directories were never made) for the whole of it.
int comboloc()
{
    char whole[BASELEN], part[BASELEN];
    listname(whole, LST_LOCREM);
    listname(part, LST_LOCPART);
    osownremove(whole);
    osownremove(part);
    return merge(LST_LOCPART, LST_TEMPLOC, LST_ALLFILES);
}

int combolocrem()
{
    char whole[BASELEN], part[BASELEN];
    listname(whole, LST_LOCREM);
    listname(part, LST_LOCPART);
    int bad = merge(LST_LOCPART, nullptr, LST_ALLREM);
    return bad | (osownrename(part, whole) != NO_ERROR);
}

int comborem()
{
    return merge(LST_ALLFILES, LST_TEMPREM, LST_ALLRECUR);
}
