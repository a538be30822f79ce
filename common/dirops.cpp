// Creating and removing directories and deleting files, for both systems, with the
// console lines each outcome gets.
#include <cctype>
#include <cstring>

#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"

// The file systems drop trailing full stops and blanks, so "PATH. " names PATH
// itself; the upper case is what the directory is created under.
void tweakdir(const char *path, char *out, int n)
{
    int i = 0;
    for (; path[i] && i < n - 3; i++)
        out[i] = (char)toupper((unsigned char)path[i]);
    out[i++] = '.';
    out[i++] = ' ';
    out[i] = 0;
}

static int isdir(const char *path)
{
    filestatus fs;
    return dosquerypathinfo(path, &fs) == NO_ERROR && (fs.attr & FILE_DIRECTORY);
}

// Why a directory could not be made, in words a user acts on.
static const char *dirwhy(int rc)
{
    switch (rc) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return "the folder it goes in does not exist";
    case ERROR_ACCESS_DENIED:
        return "access denied (a read-only folder, or a file of that name)";
    case ERROR_FILENAME_EXCED_RANGE:
        return "the path is too long";
    default:
        return oserrtext(rc);
    }
}

int domkdir(const char *path)
{
    char name[NAMEBUF];
    char msg[NAMEBUF + 64];
    enddots();
    // A name cut to fit the buffer would create some other directory.
    if (strlen(path) + 3 > sizeof name) {
        snprintf(msg, sizeof msg, "Make local directory %.200s... failed: the path is too long", path);
        logit(1, msg);
        logit(2, msg);
        return 1;
    }
    tweakdir(path, name, sizeof name);
    int rc = doscreatedir(name);
    if (rc == NO_ERROR || isdir(path))
        return 0;   // a directory that is there already is what was asked for
    snprintf(msg, sizeof msg, "Make local directory %s failed: %s", path, dirwhy(rc));
    logit(1, msg);
    logit(2, msg);
    return 1;
}

int domkdirs(const char *path)
{
    char part[NAMEBUF];
    size_t n = strlen(path);
    if (n < 3 || n >= sizeof part)
        return 1;
    // Each folder on the way, from the one below the root; names keep their case.
    for (size_t i = 3; i <= n; i++) {
        if (path[i] != '\\' && path[i] != 0)
            continue;
        memcpy(part, path, i);
        part[i] = 0;
        if (!isdir(part) && doscreatedir(part) != NO_ERROR && !isdir(part))
            return 1;
    }
    return 0;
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
