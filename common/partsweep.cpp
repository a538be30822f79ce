// Unfinished copies left behind by a run that ended in the middle of a file (a lost
// link, a kill): a transfer into a directory removes those there that are older than
// a day, once per directory and run. A day is far beyond any pause of a transfer
// that is still going (its copy's date moves with every chunk), and the copies this
// run makes are younger, so no copy a transfer still holds is taken. A kept copy
// (keepcopy.cpp) waits for its file's next transfer: it goes after KEEPAGE_S unused,
// or once its destination has changed, and a record without its copy goes at once.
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

static const char keepsuffix[] = KEEPSUFFIX;

// name is "." + a destination's name + suffix.
static bool ishidden(const char *name, const char *suffix, size_t s)
{
    size_t n = strlen(name);
    return name[0] == '.' && n > s + 1 && strcmp(name + n - s, suffix) == 0;
}

static bool ispart(const char *name)
{
    return ishidden(name, partsuffix, sizeof partsuffix - 1);
}

// The age limit of the copy dir+name: a day, or KEEPAGE_S for a kept one; 0 when a
// kept copy's destination has changed and it must go now.
static double agelimit(const std::string &dir, const char *name)
{
    std::string part = dir + name;
    keeprec r;
    if (keepread(part.c_str(), &r) != 0)
        return PARTAGE_S;
    std::string dest = dir + std::string(name + 1, strlen(name) - 1 - (sizeof partsuffix - 1));
    return keepsamedest(dest.c_str(), &r) ? (double)KEEPAGE_S : 0.0;
}

// Records whose copy has gone (removed by hand, or by a sweep of an older run).
static void sweeprecords(const std::string &dir)
{
    int h;
    findbuf fb;
    std::string pattern = dir + "*" + keepsuffix;
    if (dosfindfirst(pattern.c_str(), &h, FILE_ARCHIVED | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY,
                     &fb) != NO_ERROR)
        return;
    do {
        if (!ishidden(fb.name, keepsuffix, sizeof keepsuffix - 1))
            continue;
        std::string rec = dir + fb.name;
        std::string part = rec.substr(0, rec.size() - (sizeof keepsuffix - 1)) + partsuffix;
        filestatus fs;
        if (dosquerypathinfo(part.c_str(), &fs) != NO_ERROR)
            osremove(rec.c_str());
    } while (dosfindnext(h, &fb) == NO_ERROR);
    dosfindclose(h);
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
                     &fb) == NO_ERROR) {
        do {
            if (!ispart(fb.name))
                continue;
            double limit = agelimit(dir, fb.name);
            if (limit == 0 || agesecs(fb.wdate, fb.wtime) > limit)
                keepdrop((dir + fb.name).c_str());
        } while (dosfindnext(h, &fb) == NO_ERROR);
        dosfindclose(h);
    }
    sweeprecords(dir);
}
