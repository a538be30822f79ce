// Unfinished copies left behind by a run that ended in the middle of a file (a lost
// link, a kill): a transfer into a directory removes those there, once per directory
// and run, that no transfer holds any more (the platform layer's osfreap: a copy
// stays locked while its stream is open, in whatever process), and any older than a
// day (where the file system keeps no locks; a day is far beyond any pause of a
// transfer that is still going, whose copy's date moves with every chunk). A kept
// copy (keepcopy.cpp) waits for its file's next transfer: it goes after KEEPAGE_S
// unused, or once its destination has changed, and a record without its copy goes
// at once. A record it can't read (the exact-name transfers keep theirs under the
// same names, in a form of their own) is left to whoever wrote it, with its copy,
// for KEEPAGE_S. Everything goes as a name only: whatever planted link stands there
// goes itself.
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "common/common.h"

enum { PARTAGE_S = 24 * 60 * 60 };   // an unfinished copy older than this is removed

static const char partsuffix[] = PARTSUFFIX;
static const char keepsuffix[] = KEEPSUFFIX;

// Directories swept in this run (as the transfers named them). Written only by the
// thread that transfers: the Target's loop, or the Source's transfer thread.
static std::set<std::string> swept;

// Seconds since the packed last-write date and time; -1 when it names no moment.
static double agesecs(uint16_t wdate, uint16_t wtime)
{
    std::time_t then = osunpackdate(wdate, wtime);
    return then == (std::time_t)-1 ? -1 : std::difftime(std::time(nullptr), then);
}

// name is "." + a destination's name + suffix.
static bool ishidden(const char *name, const char *suffix, size_t s)
{
    size_t n = strlen(name);
    return name[0] == '.' && n > s + 1 && strcmp(name + n - s, suffix) == 0;
}

// The destination in dir that the hidden name (of a record or a kept copy) is for.
static std::string destof(const std::string &dir, const char *name, size_t s)
{
    return dir + std::string(name + 1, strlen(name) - 1 - s);
}

static const uint32_t FINDALL = FILE_ARCHIVED | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY;

// The records of dir: a kept copy whose destination changed goes now with its
// record, a record without its copy goes; the kept names that wait for their file
// into waiting.
static void sweeprecords(const std::string &dir, std::set<std::string> *waiting)
{
    int h;
    findbuf fb;
    std::string pattern = dir + "*" + keepsuffix;
    if (dosfindfirst(pattern.c_str(), &h, FINDALL, &fb) != NO_ERROR)
        return;
    do {
        if (!ishidden(fb.name, keepsuffix, sizeof keepsuffix - 1))
            continue;
        std::string dest = destof(dir, fb.name, sizeof keepsuffix - 1);
        std::string rec = dir + fb.name;
        char kept[KEEPNAMEBUF];
        keeprec r;
        filestatus fs;
        if (keptname(dest.c_str(), kept, sizeof kept) != 0)
            continue;
        if (keepread(dest.c_str(), &r) != 0) {
            if (agesecs(fb.wdate, fb.wtime) > KEEPAGE_S)
                keepdrop(dest.c_str());
            else
                waiting->insert(kept + dirpartlen(kept));
        } else if (dosquerypathinfo(kept, &fs) != NO_ERROR) {
            osownremove(rec.c_str());
        } else if (!keepsamedest(dest.c_str(), &r)) {
            keepdrop(dest.c_str());
        } else {
            waiting->insert(kept + dirpartlen(kept));
        }
    } while (dosfindnext(h, &fb) == NO_ERROR);
    dosfindclose(h);
}

void sweepparts(const char *path)
{
    std::string dir(path, dirpartlen(path));
    if (!swept.insert(dir).second)
        return;
    std::set<std::string> waiting;
    sweeprecords(dir, &waiting);
    int h;
    findbuf fb;
    std::string pattern = dir + "*" + partsuffix;
    if (dosfindfirst(pattern.c_str(), &h, FINDALL, &fb) != NO_ERROR)
        return;
    do {
        if (!ishidden(fb.name, partsuffix, sizeof partsuffix - 1))
            continue;
        int kept = waiting.count(fb.name) != 0;
        std::string name = dir + fb.name;
        if (agesecs(fb.wdate, fb.wtime) <= (kept ? (double)KEEPAGE_S : (double)PARTAGE_S)) {
            if (!kept)
                osfreap(name.c_str());
            continue;
        }
        if (kept)
            keepdrop(destof(dir, fb.name, sizeof partsuffix - 1).c_str());
        else
            osownremove(name.c_str());
    } while (dosfindnext(h, &fb) == NO_ERROR);
    dosfindclose(h);
}
