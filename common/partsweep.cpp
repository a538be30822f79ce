// Unfinished copies left behind by a run that ended in the middle of a file (a lost
// link, a kill): a transfer into a directory removes those there that are older than
// a day, once per directory and run. A day is far beyond any pause of a transfer
// that is still going (its copy's date moves with every chunk), and the copies this
// run makes are younger, so no copy a transfer still holds is taken.
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "common/common.h"

enum { PARTAGE_S = 24 * 60 * 60 };   // an unfinished copy older than this is removed

static const char partsuffix[] = PARTSUFFIX;

// Directories swept in this run (as the transfers named them). Written only by the
// thread that transfers: the Target's loop, or the Source's transfer thread.
static std::set<std::string> swept;

// Seconds since the packed last-write date and time; -1 when it names no moment.
static double agesecs(uint16_t wdate, uint16_t wtime)
{
    std::time_t then = osunpackdate(wdate, wtime);
    return then == (std::time_t)-1 ? -1 : std::difftime(std::time(nullptr), then);
}

static bool ispart(const char *name)
{
    size_t n = strlen(name), s = sizeof partsuffix - 1;
    return name[0] == '.' && n > s + 1 && strcmp(name + n - s, partsuffix) == 0;
}

void sweepparts(const char *path)
{
    std::string dir(path, dirpartlen(path));
    if (!swept.insert(dir).second)
        return;
    int h;
    findbuf fb;
    std::string pattern = dir + "*" + partsuffix;
    if (dosfindfirst(pattern.c_str(), &h, FILE_ARCHIVED | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY,
                     &fb) != NO_ERROR)
        return;
    do {
        if (ispart(fb.name) && agesecs(fb.wdate, fb.wtime) > PARTAGE_S)
            osremove((dir + fb.name).c_str());
    } while (dosfindnext(h, &fb) == NO_ERROR);
    dosfindclose(h);
}
