// The program's own work-list files in basedir: clearing them, and recognising
// their names so that their transfers stay off the console.
#include <cstring>

#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"

static const char *const listnames[] = {
    "ALLDIRS.LST", "ALLFILES.LST", "ALLREM.LST", "ALLRECUR.LST", "CDIRS1.LST",
    "CDIRS2.LST", "LOCREM.LST", "TEMPDIRS.LST", "TEMPLOC.LST", "TEMPREM.LST",
    "TREMDIRS.LST",
};

void realremoveem()
{
    initxfer();
    char path[NAMEBUF];
    for (const char *name : listnames) {
        basefile(path, sizeof path, name);
        // As names: a list made read-only or a link planted there goes too.
        osownremove(path);
    }
}

void removeem()
{
    realremoveem();
}

// A basedir at a root gives C:\\NAME through basefile; the same file named C:\NAME is
// hidden too. The file system ignores case, so neither does the check.
int chknodisp(const char *path)
{
    char name[NAMEBUF];
    size_t b = strlen(basedir);
    int root = b > 0 && basedir[b - 1] == '\\';
    for (const char *list : listnames) {
        basefile(name, sizeof name, list);
        if (name[0] && samename(path, name))
            return 1;
        if (root && (int)(b + strlen(list)) < NAMEBUF) {
            snprintf(name, sizeof name, "%s%s", basedir, list);
            if (samename(path, name))
                return 1;
        }
    }
    return 0;
}
