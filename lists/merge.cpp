// Merging the walk results into the transfer list LOCREM.LST (Source) and into the
// list the Source fetches, ALLFILES.LST (Target). The order of the pieces is the order
// of the work: the group's TO lines, the walked TO files, then the FROM side.
#include "lists/lists.h"
#include "startup/startup.h"

static void listname(char *out, const char *name)
{
    basefile(out, BASELEN, name);
}

static void merge(const char *dst, const char *first, const char *second)
{
    char d[BASELEN], a[BASELEN], b[BASELEN];
    listname(d, dst);
    listname(b, second);
    if (first) {
        listname(a, first);
        copyafile(d, a);
    }
    catafile(d, b);
}

int comboloc()
{
    merge(LST_LOCREM, LST_TEMPLOC, LST_ALLFILES);
    return 0;
}

int combolocrem()
{
    merge(LST_LOCREM, nullptr, LST_ALLREM);
    return 0;
}

int comborem()
{
    merge(LST_ALLFILES, LST_TEMPREM, LST_ALLRECUR);
    return 0;
}
