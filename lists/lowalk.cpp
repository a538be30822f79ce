// The Source's walk of the group's TO directory lines: every directory below them into
// ALLDIRS.LST, one TO line per file into ALLFILES.LST, and the counts of what the
// group will send.
#include <cstring>

#include "common/common.h"
#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"

int walkmissing;

int recursdir()
{
    walkmissing = 0;
    return walktree(1);
}

// The walk searches the directory's name below the base; one that isn't there would
// send nothing and say nothing, as if the group had done all it was asked.
int chklocdir(const char *line)
{
    char name[LINEBUF], path[WALKBUF];
    if (dirlinename(line, name, sizeof name) || joinpath(path, sizeof path, curlobase, name))
        return 0;
    if (std::strlen(path) + LISTROOM > OSPATHMAX)
        return 0;   // the walk names it as too long to list
    filestatus st;
    if (dosquerypathinfo(path, &st) == NO_ERROR && (st.attr & FILE_DIRECTORY))
        return 0;
    char msg[WALKBUF + 32];
    std::snprintf(msg, sizeof msg, "Local directory not found %s", path);
    logerr(msg);
    logit(3, line);
    walkmissing++;
    return 1;
}

void stripfilesize(const char *line)
{
    if (line[0] == '#' || std::strlen(line) < 6)
        return;
    char path[LINEBUF];
    std::snprintf(path, sizeof path, "%s", line + 6);
    if (std::strlen(path) > 7) {
        char *end = (char *)pathend(path);
        if (end)
            *end = 0;
    }
    // A Drive line, or a file that doesn't exist, is found by no search.
    countpath(path);
}

int recurseto(const char *rel)
{
    return addrel(rel, KIND_FILETO);
}
