// The Source's walk of the group's TO directory lines: every directory below them into
// ALLDIRS.LST, one TO line per file into ALLFILES.LST, and the counts of what the
// group will send.
#include <cstring>

#include "lists/lists.h"

int recursdir()
{
    return walktree(1);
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
