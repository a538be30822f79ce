// Entry lines and group headers: the one place that knows the line grammar's words.
#include <cstdio>

#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"

// Entries flow one way: lofileto and lodirto join a name to both working paths, addtolist checks
// the drive letter, mklist formats the line, and only a complete line reaches liststrm. Without an
// open liststrm, entries are refused and the header is silently skipped.
FILE *liststrm;

int mklist(const char *loc, int kind, const char *rem, char *out, int n)
{
    const char *word = "";
    if (kind == KIND_DIRTO || kind == KIND_DIRFROM)
        word = "Dir ";
    else if (kind == KIND_DRIVETO || kind == KIND_DRIVEFROM)
        word = "Drive ";
    bool to = kind == KIND_FILETO || kind == KIND_DIRTO || kind == KIND_DRIVETO;
    // KIND_DIRTO with C:\a and D:\b gives "Local Dir C:\a TO Remote D:\b".
    int len = std::snprintf(out, n, "Local %s%s %s Remote %s\n", word, loc,
                            to ? "TO" : "FROM", rem);
    // snprintf's count leaves out the NUL, so len == n already means a cut line that has lost its
    // LF.
    if (len < 0 || len >= n) {
        out[0] = 0;
        return 1;
    }
    return 0;
}

int addtolist(const char *loc, int kind, const char *rem)
{
    char first = loc[0];
    char lowest = myconfig.showab ? 'A' : 'C';
    // Lower-case letters sort above 'Z' and an empty path's NUL below 'A', so both are refused.
    if (first < lowest || first > 'Z')
        return 1;
    char line[SCANBUF];
    if (!liststrm || mklist(loc, kind, rem, line, sizeof line))
        return 1;
    std::fputs(line, liststrm);
    return 0;
}

// locwpath\name TO recwpath\name; a path that doesn't fit its buffer refuses the entry.
static int rootentry(const char *name, int kind)
{
    char loc[SCANBUF], rem[SCANBUF];
    if (joinpath(loc, sizeof loc, locwpath, name) || joinpath(rem, sizeof rem, recwpath, name))
        return 1;
    // Two paths that each fit can still make too long a line; addtolist refuses that.
    return addtolist(loc, kind, rem);
}

int lofileto(const char *name)
{
    return rootentry(name, KIND_FILETO);
}

int lodirto(const char *name)
{
    return rootentry(name, KIND_DIRTO);
}

void locommentto()
{
    if (!liststrm)
        return;
    std::fprintf(liststrm, "#NewGroup\n#Local_BaseDir %s\n#Remote_BaseDir %s\n", locwpath,
                 recwpath);
}
