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

int domkdir(const char *path)
{
    char name[NAMEBUF];
    char msg[NAMEBUF + 64];
    enddots();
    // A name cut to fit the buffer would create some other directory.
    if (strlen(path) + 3 > sizeof name) {
        snprintf(msg, sizeof msg, "Make local directory %.200s... already exists", path);
        logit(1, msg);
        logit(2, msg);
        return 1;
    }
    tweakdir(path, name, sizeof name);
    if (doscreatedir(name) == NO_ERROR)
        return 0;
    snprintf(msg, sizeof msg, "Make local directory %salready exists", name);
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
        logit(1, msg);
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
