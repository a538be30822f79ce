// The program's own files in basedir. A drive copy started on the copied drive would
// otherwise carry the Source's settings, logs and work lists onto the Target's live
// ones, and a Source could overwrite or delete a Target's settings and logs through
// the link.
#include <cctype>
#include <cstring>

#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"

// Written and read while the program runs: never replaced from the link.
static const char *const livenames[] = {
    "QUILLMAT.CFG", "EVENT.LOG", "ERROR.LOG", "RETRY.QMB",
};

// The rest of what a run keeps in basedir (the group files ZQLISTn.DAT apart).
static const char *const worknames[] = {
    "XRETRY.LST", "ALLDIRS.LST", "ALLFILES.LST", "ALLREM.LST", "ALLRECUR.LST",
    "CDIRS1.LST", "CDIRS2.LST", "LOCREM.LST", "LOCREM.NEW", "TEMPDIRS.LST",
    "TEMPLOC.LST", "TEMPREM.LST", "TREMDIRS.LST", "TEMP.EAS",
};

static int groupfile(const char *name)
{
    char head[7];
    snprintf(head, sizeof head, "%s", name);
    if (!samename(head, "ZQLIST"))
        return 0;
    const char *p = name + 6;
    if (!isdigit((unsigned char)*p))
        return 0;
    while (isdigit((unsigned char)*p))
        p++;
    return samename(p, ".DAT");
}

int ownname(const char *name)
{
    for (const char *n : livenames)
        if (samename(name, n))
            return 1;
    for (const char *n : worknames)
        if (samename(name, n))
            return 1;
    return groupfile(name);
}

int isbasedir(const char *dir)
{
    return ossameentry(dir, basedir);
}

int livefile(const char *path)
{
    char own[NAMEBUF];
    for (const char *n : livenames) {
        basefile(own, sizeof own, n);
        if (ossameentry(path, own))
            return 1;
    }
    return 0;
}

int refuselive(const char *path)
{
    if (!livefile(path))
        return 0;
    saypath("Refused: ", path, " is one of this program's own files");
    return 1;
}
