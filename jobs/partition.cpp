// A partition copy job: every directory and file in the root of X: to the same path
// on the Target, under the names the root holds, and on the way the survey of which
// of the Source's drives take long names.
#include <cctype>
#include <cstring>

#include "common/common.h"
#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"

enum { FIRSTDRIVE = 3, LASTDRIVE = 26 };   // C: .. Z:
// The root scan's searches: plain directories; then every entry, to pick the files.
enum { ROOTDIRS = MUST_HAVE_DIRECTORY | FILE_DIRECTORY,
       ROOTALL = FILE_ARCHIVED | FILE_DIRECTORY | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY };

// The name at pos holds the text, compared without regard to case (positions past its
// end never match).
static bool at(const char *name, size_t pos, const char *text)
{
    size_t n = std::strlen(text);
    if (std::strlen(name) < pos + n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (std::toupper((unsigned char)name[pos + i]) != (unsigned char)text[i])
            return false;
    return true;
}

int testspecfile(const char *name)
{
    // The desktop's root file, the FAT attribute file, temporary files and the swap
    // file; the character at position 2 is a blank or a full stop on a real system.
    if ((at(name, 0, "WP") && at(name, 3, "ROOT")) || (at(name, 0, "EA") && at(name, 3, "DATA")) ||
        at(name, 0, "TEMP") || (at(name, 0, "TE") && at(name, 3, "MPSWAP")))
        return 0;
    return 1;
}

// Root names the scan never copies are not named as left out either.
static int neverlisted(const char *name)
{
    return testspecfile(name) == 0;
}

static void surveydrives()
{
    for (int d = FIRSTDRIVE; d <= LASTDRIVE; d++) {
        if (getalldrives(d) == 1)
            break;   // drives after the first gap are not surveyed
        findbuf fb;
        std::memset(&fb, 0, sizeof fb);
        filldrvbuf(&fb, d);
        lochpfs[d - FIRSTDRIVE] = (uint8_t)fb.name[4];
    }
}

// One pass over the root; dirs: the directory pass, else the file pass.
static int scanroot(bool dirs)
{
    char pat[SCANBUF];
    if (joinpath(pat, sizeof pat, locwpath, "*.*"))
        return 0;
    int h, seen = 0;
    findbuf fb;
    int rc = dosfindfirst(pat, &h, dirs ? ROOTDIRS : ROOTALL, &fb);
    // what the search leaves out or the copy can't take is named and counted
    std::set<std::string> skip;
    takenotes(1, locwpath, recwpath, "", dirs, neverlisted, &skip);
    if (rc != NO_ERROR)
        return 0;
    // The Source's own files stay home (the tree walk leaves them out further down).
    int home = !dirs && isbasedir(locwpath);
    do {
        seen++;
        bool isdir = (fb.attr & FILE_DIRECTORY) != 0;
        if (!std::strcmp(fb.name, ".") || !std::strcmp(fb.name, "..") || isdir != dirs ||
            skip.count(fb.name))
            continue;
        if (home && ownname(fb.name))
            continue;
        if (testspecfile(fb.name) == 1)
            (dirs ? lodirto : lofileto)(fb.name);
    } while (dosfindnext(h, &fb) == NO_ERROR);
    dosfindclose(h);
    return seen;
}

int fillxlocal()
{
    surveydrives();
    // A root without directories still gets its file pass.
    int seen = scanroot(true);
    return seen + scanroot(false);
}

void getxpartition()
{
    char drive = xpartition[0];
    if (dodrive(xpartition)) {
        // Listing another drive's root under this letter would copy the wrong files.
        char msg[64];
        std::snprintf(msg, sizeof msg, "Drive %c: is not available", drive);
        jobfail(msg);
    }
    openliststrm();
    docd("\\");
    std::snprintf(xpartition, sizeof xpartition, "%c:\\", drive);
    std::snprintf(locwpath, sizeof locwpath, "%c:\\", drive);
    std::snprintf(recwpath, sizeof recwpath, "%c:\\", xtpartition[0]);
    locommentto();
    fillxlocal();
    closeliststrm();
}
