// The Target's walk of the group's FROM lines, run inside LO_SENDREMDLIST: every
// directory below them into ALLDIRS.LST, one FROM line per file into ALLRECUR.LST,
// then ALLFILES.LST for the Source to fetch.
#include <cstring>

#include "link/sleeps.h"
#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"

int rerecursdir()
{
    int rc = walktree(2);
    if (rc)
        return rc;
    dossleep(MERGEPAUSE_MS);
    rc = comborem();
    dossleep(MERGEPAUSE_MS);
    return rc;
}

void restripfilesize(const char *line)
{
    if (line[0] == '#' || std::strlen(line) <= 6 + 11)
        return;
    const char *from = std::strstr(line + 6, "FROM Remote");
    if (!from || std::strlen(from) < 12)
        return;
    char path[LINEBUF];
    std::snprintf(path, sizeof path, "%s", from + 12);
    stripcr(path);
    countpath(path);
}

int rerecurseto(const char *rel)
{
    return addrel(rel, KIND_FILEFROM);
}
