// Creating and removing directories and deleting files, for both systems, with the
// console lines each outcome gets.
#include <cerrno>
#include <cstring>

#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"

// The file systems drop trailing full stops and blanks, so "PATH. " names PATH
// itself. The directory keeps the case it was given: OS/2's own copy programs made it
// upper case, but a Linux tree's names are its own.
void tweakdir(const char *path, char *out, int n)
{
    int i = 0;
    for (; path[i] && i < n - 3; i++)
        out[i] = path[i];
    out[i++] = '.';
    out[i++] = ' ';
    out[i] = 0;
}

int domkdir(const char *path)
{
    char name[NAMEBUF];
    char msg[NAMEBUF + 64];
    enddots();
    // A name cut to fit the buffer would create some other directory.
    if (strlen(path) + 3 > sizeof name) {
        snprintf(msg, sizeof msg, "Make local directory %.200s... failed: %s", path,
                 strerror(ENAMETOOLONG));
        logit(1, msg);
        logit(2, msg);
        return 1;
    }
    tweakdir(path, name, sizeof name);
    // A directory that is there already is what was asked for: the original said
    // "already exists", which read as a failure, so nothing is said. One that is
    // missing is made with the directories above it.
    filestatus fs;
    int err = 0;
    if (dosquerypathinfo(name, &fs) == NO_ERROR && (fs.attr & FILE_DIRECTORY))
        return 0;
    if (osmakedirs(name, &err) == NO_ERROR)
        return 0;
    snprintf(msg, sizeof msg, "Make local directory %s failed: %s", path, strerror(err));
    logit(1, msg);
    logit(2, msg);
    return 1;
}

// The outcome of a delete goes to the event log, a failure also to the error log
// and, on the Target, to its console with the likely cause.
static int deleted(const char *path, int rc, const char *what, const char *hint)
{
    char msg[NAMEBUF + 64];
    enddots();
    if (rc == NO_ERROR) {
        snprintf(msg, sizeof msg, "%.*s %s deleted", NAMEBUF - 1, path, what);
        logit(0, msg);
        return 0;
    }
    snprintf(msg, sizeof msg, "%.*s %s delete failed", NAMEBUF - 1, path, what);
    logit(1, msg);
    logit(2, msg);
    if (curmode == MODE_TARGET)
        plotnott(hint);
    return 1;
}

int dormdir(const char *path)
{
    char name[NAMEBUF];
    int rc = ERROR_FILENAME_EXCED_RANGE;
    if (strlen(path) + 3 <= sizeof name) {
        tweakdir(path, name, sizeof name);
        rc = dosdeletedir(name);
    }
    return deleted(path, rc, "directory", "Remove Directory failed.  Is the directory in use??");
}

int dodel(const char *path)
{
    int rc = strlen(path) < NAMEBUF ? dosdelete(path) : ERROR_FILENAME_EXCED_RANGE;
    return deleted(path, rc, "file", "Delete failed.  Is the file Read Only??");
}
