// The level machinery both tree walks share: a breadth-first walk through two
// alternating level lists, every level copied to ALLDIRS.LST before the level below
// it is listed, and the file listing of every directory found.
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "common/common.h"
#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"

FILE *dirstrm;
FILE *cdir1strm;
FILE *allstrm;
char basestrm[BASELEN];
char newstrm[BASELEN];
int globdone;

// The directories this walk has entered, by device and inode: a link back up the
// tree (or two names of one directory) would otherwise be walked again and again,
// each pass one level deeper, until the path limit stops it.
static std::set<std::pair<uint64_t, uint64_t>> entered;

// Directory searches find plain directories only, so hidden and system ones are not
// walked; file searches find every kind of file.
enum { DIRFIND = MUST_HAVE_DIRECTORY | FILE_DIRECTORY,
       FILEFIND = FILE_ARCHIVED | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY };

// The walk of side 1 (Source) searches below curlobase and writes TO lines; the walk
// of side 2 (Target) searches below currebase and writes FROM lines.
static const char *sidebase(int side)
{
    return side == 1 ? curlobase : currebase;
}

// Closes a list: 0, or 1 when something written to it did not reach the disk.
static int closeit(FILE **f)
{
    int bad = 0;
    if (*f) {
        bad = std::ferror(*f) != 0;
        bad |= std::fclose(*f) != 0;
    }
    *f = nullptr;
    return bad;
}

void countfile(uint32_t size)
{
    // Unsigned: a total past 2 GiB wraps instead of overflowing.
    xfer_pr.totfiles++;
    xfer_pr.totbytes = (int32_t)((uint32_t)xfer_pr.totbytes + size);
}

void countpath(const char *path)
{
    int h;
    findbuf fb;
    if (dosfindfirst(path, &h, FILEFIND, &fb) != NO_ERROR)
        return;
    countfile(fb.size);
    dosfindclose(h);
}

// Start of the Source-side path of an entry line (after "Local " and the kind word)
// to the space in front of its direction; NULL when the line has no direction.
const char *pathend(const char *p)
{
    const char *to = std::strstr(p, " TO Remote");
    const char *from = std::strstr(p, " FROM Remote");
    if (!to || (from && from < to))
        return from;
    return to;
}

int dotname(const char *name)
{
    return name[0] == '.';
}

int isdirline(const char *line)
{
    return std::strlen(line) >= 9 && std::strncmp(line + 6, "Dir", 3) == 0;
}

int dirlinename(const char *line, char *out, int n)
{
    out[0] = 0;
    if (std::strlen(line) < 10)
        return 1;
    const char *start = line + 10;
    const char *end = pathend(start);
    if (!end)
        return 1;
    const char *name = start;
    for (const char *p = start; p < end; p++)
        if (*p == '\\')
            name = p + 1;
    if (end - name >= n)
        return 1;
    std::memcpy(out, name, (size_t)(end - name));
    out[end - name] = 0;
    return 0;
}

void stripdir(const char *line)
{
    char name[LINEBUF];
    if (dirlinename(line, name, sizeof name) == 0)
        std::fprintf(cdir1strm, "%s\n", name);
}

int openstrms()
{
    dirstrm = osfown(basestrm, "r");
    cdir1strm = osfown(newstrm, "w");
    if (!dirstrm || !cdir1strm) {
        closeit(&dirstrm);
        closeit(&cdir1strm);
        return 1;
    }
    return 0;
}

int swapclose()
{
    closeit(&dirstrm);
    int bad = closeit(&cdir1strm);
    char t[BASELEN];
    std::memcpy(t, basestrm, BASELEN);
    std::memcpy(basestrm, newstrm, BASELEN);
    std::memcpy(newstrm, t, BASELEN);
    return bad;
}

int listsubdirs(const char *dir, int side)
{
    char rel[WALKBUF], pat[WALKBUF];
    if (joinpath(rel, sizeof rel, sidebase(side), dir) || joinpath(pat, sizeof pat, rel, "*.*"))
        return 0;
    int h;
    findbuf fb;
    int rc = dosfindfirst(pat, &h, DIRFIND, &fb);
    std::set<std::string> skip;
    takenotes(side, curlobase, currebase, dir, 1, dotname, &skip);
    if (rc != NO_ERROR)
        return 0;
    do {
        if (dotname(fb.name) || skip.count(fb.name))
            continue;
        // A name that would not fit the level list's lines is not walked.
        if (std::strlen(dir) + 1 + std::strlen(fb.name) + 1 >= LINEBUF)
            continue;
        std::fprintf(cdir1strm, "%s\\%s\n", dir, fb.name);
        globdone = 1;
    } while (dosfindnext(h, &fb) == NO_ERROR);
    dosfindclose(h);
    return 0;
}

// 1 when the directory of a level line was entered before under another name: it
// is then named on the console and left out. A directory that can't be looked up
// (it went missing) stays in, as it always did, and lists nothing.
static int enteredbefore(const char *dir, int side)
{
    char path[WALKBUF];
    osfileid id;
    if (joinpath(path, sizeof path, sidebase(side), dir) || osqueryfileid(path, &id) != NO_ERROR)
        return 0;
    if (entered.insert({id.dev, id.ino}).second)
        return 0;
    char msg[WALKBUF + 64];
    std::snprintf(msg, sizeof msg, "Directory %s skipped: it was walked under another name", path);
    logit(1, msg);
    return 1;
}

void walklevel(int side)
{
    globdone = 0;
    char line[LINEBUF];
    int rc;
    while ((rc = rdline(line, sizeof line, dirstrm)) != 1) {
        if (rc == 2)
            continue;
        char dir[LINEBUF];
        std::snprintf(dir, sizeof dir, "%s", line);
        stripcr(dir);
        if (enteredbefore(dir, side) || refuselong(side, curlobase, currebase, dir, 1))
            continue;
        std::fputs(line, allstrm);
        listsubdirs(dir, side);
    }
}

int addrecurs(const char *loc, int kind, const char *rem)
{
    char line[WALKBUF];
    if (mklist(loc, kind, rem, line, sizeof line))
        return 1;
    std::fputs(line, allstrm);
    return 0;
}

// One walked file, relative to both bases, as an entry line of the given kind.
int addrel(const char *rel, int kind)
{
    char loc[WALKBUF], rem[WALKBUF];
    if (joinpath(loc, sizeof loc, curlobase, rel) || joinpath(rem, sizeof rem, currebase, rel))
        return 1;
    return addrecurs(loc, kind, rem);
}

void listfiles(const char *dir, int side)
{
    char rel[WALKBUF], pat[WALKBUF];
    if (joinpath(rel, sizeof rel, sidebase(side), dir) || joinpath(pat, sizeof pat, rel, "*.*"))
        return;
    int h;
    findbuf fb;
    int rc = dosfindfirst(pat, &h, FILEFIND, &fb);
    std::set<std::string> skip;
    takenotes(side, curlobase, currebase, dir, 0, dotname, &skip);
    if (rc != NO_ERROR)
        return;
    // A drive copy, or a folder named on the command line, leaves out the Source's
    // own files when its base directory is in what is copied: they change while the
    // copy runs, and they would become the Target's settings and work lists.
    int home = side == 1 && (xfulldrive == 0 || xonejob != ONE_NONE) && isbasedir(rel);
    do {
        if (dotname(fb.name) || (fb.attr & FILE_DIRECTORY) || skip.count(fb.name))
            continue;
        if (home && ownname(fb.name))
            continue;
        char file[WALKBUF];
        // Both paths fit OS/2's limit, so the entry line fits its buffer.
        if (joinpath(file, sizeof file, dir, fb.name) == 0 &&
            !refuselong(side, curlobase, currebase, file, 0) &&
            (side == 1 ? recurseto(file) : rerecurseto(file)) == 0)
            countfile(fb.size);
    } while (dosfindnext(h, &fb) == NO_ERROR);
    dosfindclose(h);
}

// ALLDIRS.LST -> one entry line per file of each directory, into the side's file list.
int walkfiles(int side)
{
    char name[BASELEN];
    basefile(name, sizeof name, LST_ALLDIRS);
    FILE *dirs = osfown(name, "r");
    basefile(name, sizeof name, side == 1 ? LST_ALLFILES : LST_ALLRECUR);
    allstrm = dirs ? osfown(name, "w") : nullptr;
    if (!allstrm) {
        closeit(&dirs);
        return 1;
    }
    char line[LINEBUF];
    int rc;
    while ((rc = rdline(line, sizeof line, dirs)) != 1) {
        if (rc == 2)
            continue;
        stripcr(line);
        listfiles(line, side);
    }
    closeit(&dirs);
    return closeit(&allstrm);
}

int walktree(int side)
{
    char name[BASELEN];
    basefile(name, sizeof name, side == 1 ? LST_TEMPDIRS : LST_TEMPREM);
    dirstrm = osfown(name, "r");
    // No list to walk is nothing to walk (an empty list is never sent).
    int none = !dirstrm && errno == ENOENT;
    basefile(name, sizeof name, LST_CDIRS1);
    cdir1strm = osfown(name, "w");
    basefile(name, sizeof name, LST_ALLDIRS);
    allstrm = osfown(name, "w");
    if (!dirstrm || !cdir1strm || !allstrm) {
        closeit(&dirstrm);
        closeit(&cdir1strm);
        closeit(&allstrm);
        return none ? 0 : 1;
    }
    char line[LINEBUF];
    int rc;
    while ((rc = rdline(line, sizeof line, dirstrm)) != 1) {
        if (rc == 2)
            continue;
        if (isdirline(line)) {
            // Nothing is listed, walked or made on the Target for a directory that
            // is not there.
            if (side != 1 || chklocdir(line) == 0)
                stripdir(line);
        } else if (side == 1)
            stripfilesize(line);
        else
            restripfilesize(line);
    }
    closeit(&dirstrm);
    if (closeit(&cdir1strm)) {
        closeit(&allstrm);
        return 1;
    }
    basefile(basestrm, sizeof basestrm, LST_CDIRS1);
    basefile(newstrm, sizeof newstrm, LST_CDIRS2);
    entered.clear();
    do {
        if (openstrms()) {
            closeit(&allstrm);
            return 1;
        }
        walklevel(side);
        if (swapclose()) {
            closeit(&allstrm);
            return 1;
        }
    } while (globdone);
    if (closeit(&allstrm))
        return 1;
    return walkfiles(side);
}
