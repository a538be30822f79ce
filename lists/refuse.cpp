// Entries a tree walk finds but can't copy over the original protocol: a name OS/2
// can't hold, the second of two names that differ only in case (the other end's file
// system would hold one file for both), a symbolic link (it can travel only as a file
// holding its target's data, which is not the tree the user has), a path longer than
// OS/2 takes. The directory searches leave some of them out and note them; the walk
// names every one, so that nothing goes missing in silence. On the Source each counts
// as a failed entry of the group and its entry line goes to RETRY.QMB, for a later run
// (a Target of ours takes such names); on the Target the console and ERROR.LOG name it,
// which is all a Source of the original protocol can be told.
#include <cstring>

#include "common/common.h"
#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"

int walkrefused;

enum { WHYBUF = 2 * WALKBUF };

// 1 when a line (its own line end aside) holds a byte that would cut or forge lines
// of RETRY.QMB.
static bool controls(const char *s)
{
    for (; *s; s++)
        if ((unsigned char)*s < 0x20 && !(*s == '\n' && s[1] == 0))
            return true;
    return false;
}

// A walk's path below the base itself starts with a separator.
static const char *below(const char *rel)
{
    return *rel == '\\' ? rel + 1 : rel;
}

void refuseentry(int side, const char *locbase, const char *rembase, const char *rel, int isdir,
                 const char *why)
{
    rel = below(rel);
    char loc[WALKBUF], rem[WALKBUF], msg[WHYBUF + WALKBUF];
    if (joinpath(loc, sizeof loc, locbase, rel))
        std::snprintf(loc, sizeof loc, "%.*s...", WALKBUF - 8, locbase);
    if (joinpath(rem, sizeof rem, rembase, rel))
        std::snprintf(rem, sizeof rem, "%.*s...", WALKBUF - 8, rembase);
    std::snprintf(msg, sizeof msg, "%s (%s): %s", isdir ? "Directory not copied" : "Not copied",
                  why, side == 1 ? loc : rem);
    logit(1, msg);
    logit(2, msg);
    if (side != 1)
        return;
    walkrefused++;
    char line[2 * WALKBUF];
    int kind = isdir ? KIND_DIRTO : KIND_FILETO;
    if (mklist(loc, kind, rem, line, sizeof line) == 0 && !controls(line))
        logit(3, line);
}

int refuselong(int side, const char *locbase, const char *rembase, const char *rel, int isdir)
{
    rel = below(rel);
    char loc[WALKBUF], rem[WALKBUF];
    size_t own = 0, other = 0;
    if (joinpath(loc, sizeof loc, locbase, rel) == 0 && joinpath(rem, sizeof rem, rembase, rel) == 0) {
        own = std::strlen(side == 1 ? loc : rem);
        other = std::strlen(side == 1 ? rem : loc);
    } else {
        own = OSPATHMAX + 1;
    }
    const char *why = nullptr;
    if (own + (isdir ? LISTROOM : 0) > OSPATHMAX)
        why = isdir ? "path too long to list, more than 255 characters"
                    : "path longer than 259 characters";
    else if (other > OSPATHMAX)
        why = side == 1 ? "its path on the Target would be longer than 259 characters"
                        : "its path on the Source would be longer than 259 characters";
    if (!why)
        return 0;
    refuseentry(side, locbase, rembase, rel, isdir, why);
    return 1;
}

void takenotes(int side, const char *locbase, const char *rembase, const char *dir, int dirs,
               int (*passover)(const char *name), std::set<std::string> *skip)
{
    findnote n;
    for (size_t i = 0; osfindnote(i, &n) == NO_ERROR; i++) {
        int isdir = (n.attr & FILE_DIRECTORY) != 0;
        if (isdir != dirs || passover(n.name))
            continue;
        if (n.why == FINDNOTE_LINK || n.why == FINDNOTE_TWIN)
            skip->insert(n.name);
        char rel[LINEBUF + sizeof n.name], why[WHYBUF];
        joinpath(rel, sizeof rel, dir, n.name);
        switch (n.why) {
        case FINDNOTE_NAME:
            std::snprintf(why, sizeof why, "a name OS/2 can't hold");
            break;
        case FINDNOTE_LINKOUT:
            std::snprintf(why, sizeof why, "a symbolic link leading out of the drive or nowhere");
            break;
        case FINDNOTE_LINK:
            std::snprintf(why, sizeof why, "a symbolic link");
            break;
        default: {
            char first[WALKBUF], path[WALKBUF];
            if (joinpath(first, sizeof first, dir, n.twin) ||
                joinpath(path, sizeof path, side == 1 ? locbase : rembase, first))
                std::snprintf(path, sizeof path, "%s", n.twin);
            std::snprintf(why, sizeof why, "differs only in case from %s", path);
        }
        }
        refuseentry(side, locbase, rembase, rel, isdir, why);
    }
}
