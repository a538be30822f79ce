// The Source's job argument: r, a drive, a batch file, or one folder or file to copy.
// A shell user types a Linux path; it is turned into the OS/2 path of the drive that
// holds it. X:... is always an OS/2 path, and so is a name no host file has (the
// shell may have eaten its backslashes, which the refusal points out).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os2/os2.h"
#include "startup/startup.h"

int xonejob;
int xonedir;
char xonelocal[BATCHBUF];
char xoneremote[BATCHBUF];

static int drivepath(const char *p)
{
    return isalpha((unsigned char)p[0]) && p[1] == ':';
}

// What the shell left of the name, and what to do about it; after the usage text the
// long-standing "Batch file was not found" line follows.
[[noreturn]] static void notfound(const char *name)
{
    char plain[BATCHBUF + 120];
    snprintf(plain, sizeof plain, "%.*s was not found: name a drive (C:), r, a folder, a file or a batch file",
             BATCHBUF - 1, name);
    char after[BATCHBUF + 40];
    snprintf(after, sizeof after, "\nBatch file was not found: %s", name);
    if (name[1] == ':' && !strchr(name, '\\') && !strchr(name, '/'))
        snprintf(after + strlen(after), sizeof after - strlen(after),
                 "\nA shell takes away unquoted backslashes: quote the name ('C:\\DIR\\JOB.QMB') "
                 "or give its Linux path");
    argfail(plain, after);
}

// Not a fault of the command line's grammar: one line, no usage text.
[[noreturn]] static void nodrive(const char *name)
{
    plotf("%s is on no drive of machine %s; start from a mapped drive or map the folder that "
          "holds it as one (ln -s FOLDER %s/dosdevices/d:)\n", name, osprefix(), osprefix());
    fflush(stdout);
    exit(EXIT_USAGE);
}

// The OS/2 path of a host path that does not exist yet: its nearest existing folder's
// OS/2 path with the rest of the names behind it. 0 or the layer's code.
static int newhostpath(const char *host, char *out, size_t n)
{
    char head[BATCHBUF];
    snprintf(head, sizeof head, "%s", host);
    size_t len = strlen(head);
    while (len > 1 && head[len - 1] == '/')
        head[--len] = 0;
    char *slash = strrchr(head, '/');
    const char *rest = slash ? slash + 1 : head;
    char parent[BATCHBUF];
    if (!slash)
        snprintf(parent, sizeof parent, ".");
    else if (slash == head)
        snprintf(parent, sizeof parent, "/");
    else
        snprintf(parent, sizeof parent, "%.*s", (int)(slash - head), head);
    int rc = osfromhost(parent, out, n);
    if (rc == ERROR_FILE_NOT_FOUND && strcmp(parent, ".") != 0 && strcmp(parent, "/") != 0)
        rc = newhostpath(parent, out, n);
    if (rc != NO_ERROR)
        return rc;
    size_t at = strlen(out);
    int w = snprintf(out + at, n - at, "%s%s", at > 0 && out[at - 1] == '\\' ? "" : "\\", rest);
    return w < 0 || (size_t)w >= n - at ? ERROR_FILENAME_EXCED_RANGE : NO_ERROR;
}

// An OS/2 path made whole: its drive and the drive's current directory in front of a
// relative one, '\' for '/'.
static void wholepath(const char *p, char *out, size_t n)
{
    char dir[PATHBUF] = "";
    int drive = 0;
    const char *rest = p;
    if (drivepath(p)) {
        drive = toupper((unsigned char)p[0]) - 'A' + 1;
        rest = p + 2;
    } else {
        dosquerycurrentdisk(&drive);
    }
    char cur[PATHBUF] = "";
    size_t len = sizeof cur;
    if (rest[0] != '\\' && rest[0] != '/' && dosquerycurrentdir(drive, cur, &len) == NO_ERROR)
        snprintf(dir, sizeof dir, "%s", cur[0] == '\\' ? cur + 1 : cur);
    int w = snprintf(out, n, "%c:\\%s%s%s", 'A' + drive - 1, dir,
                     dir[0] && rest[0] && rest[0] != '\\' && rest[0] != '/' ? "\\" : "",
                     rest[0] == '\\' || rest[0] == '/' ? rest + 1 : rest);
    if (w < 0 || (size_t)w >= n)
        out[0] = 0;
    for (char *c = out; *c; c++)
        if (*c == '/')
            *c = '\\';
}

// The job argument as an OS/2 path into out: X:... as typed, a host path through the
// drive map (one that must exist, or any when maynew). 0, or 1 for a name no host
// entry has, taken as an OS/2 path as it stands.
static int jobpath(const char *arg, char *out, size_t n, int maynew)
{
    if (drivepath(arg)) {
        snprintf(out, n, "%s", arg);
        return 0;
    }
    int rc = osfromhost(arg, out, n);
    if (rc == ERROR_FILE_NOT_FOUND && maynew)
        rc = newhostpath(arg, out, n);
    if (rc == ERROR_FILE_NOT_FOUND && !strchr(arg, '/')) {
        snprintf(out, n, "%s", arg);
        return 1;
    }
    if (rc == ERROR_FILE_NOT_FOUND)
        notfound(arg);
    if (rc != NO_ERROR)
        nodrive(arg);
    return 0;
}

// A batch file is named so, or says so in its first line; any other file named as
// the job is a file to copy.
static int isbatch(const char *path)
{
    size_t n = strlen(path);
    if (n >= 4 && samename(path + n - 4, ".QMB"))
        return 1;
    FILE *f = osfopen(path, "rb");
    if (!f)
        return 0;
    char line[16] = "";
    size_t got = fread(line, 1, 10, f);
    fclose(f);
    line[got] = 0;
    return strncmp(line, "#NewGroup", 9) == 0 && (line[9] == '\n' || line[9] == '\r' || line[9] == 0);
}

static void plainjob()
{
    if (xonejob != ONE_NONE)
        argfail("--to and --from go with a folder or file, not with r or a drive", nullptr);
    strcpy(xpartition, "C");
    strcpy(xtpartition, "C");
    batchfilename[0] = 0;
}

static void onepath(const char *os2)
{
    char whole[BATCHBUF];
    wholepath(os2, whole, sizeof whole);
    if (!whole[0])
        argfail("the path is too long", nullptr);
    snprintf(xonelocal, sizeof xonelocal, "%s", whole);
}

// The Target's path of --to or --from: a whole drive path, '\' for '/'.
static void takeremote()
{
    for (char *c = xoneremote; *c; c++)
        if (*c == '/')
            *c = '\\';
    if (!drivepath(xoneremote) || xoneremote[2] != '\\')
        argfail("the Target's place is a whole drive path, such as 'D:\\BACKUP' (quoted)", nullptr);
    if (xonejob == ONE_FETCH && xoneremote[3] == 0)
        argfail("a whole drive can't be fetched: name a folder or file of it after --from", nullptr);
}

void sourcejob()
{
    // The job argument is taken as typed: only a lower-case r asks for a retry, so
    // that R can still be a batch file's name.
    if (strcmp(xargv3, "r") == 0) {
        plainjob();
        xredo = 0;
        plotinfo("Retrying previously aborted transfer\n");
        return;
    }
    if (strlen(xargv3) == 2 && xargv3[1] == ':') {
        plainjob();
        xfulldrive = 0;
        xpartition[0] = (char)toupper((unsigned char)xargv3[0]);
        strcpy(xtpartition, xpartition);
        return;
    }
    strcpy(xpartition, "C");
    strcpy(xtpartition, "C");
    if (xonejob != ONE_NONE)
        takeremote();
    // batchfilename already holds the argument whole (copyargs).
    char os2[BATCHBUF];
    if (xonejob == ONE_FETCH) {
        jobpath(batchfilename, os2, sizeof os2, 1);
        onepath(os2);
        // A trailing separator says "into this folder"; the path's conversion drops it.
        size_t n = strlen(batchfilename), at = strlen(xonelocal);
        if (n > 0 && strchr("/\\", batchfilename[n - 1]) && at > 3 && at + 1 < sizeof xonelocal)
            strcpy(xonelocal + at, "\\");
        batchfilename[0] = 0;
        return;
    }
    jobpath(batchfilename, os2, sizeof os2, 0);
    filestatus fs;
    if (dosquerypathinfo(os2, &fs) != NO_ERROR)
        notfound(os2);
    if (fs.attr & FILE_DIRECTORY) {
        onepath(os2);
        if (strlen(xonelocal) == 3) {
            // A drive's root is the copy of the whole drive.
            if (xonejob != ONE_NONE)
                argfail("a whole drive goes to the same drive letter on the Target: leave --to out",
                        nullptr);
            xfulldrive = 0;
            xpartition[0] = xonelocal[0];
            strcpy(xtpartition, xpartition);
            xonelocal[0] = 0;
            batchfilename[0] = 0;
            return;
        }
        xonejob = ONE_SEND;
        xonedir = 1;
        batchfilename[0] = 0;
        return;
    }
    if (xonejob == ONE_NONE && isbatch(os2)) {
        snprintf(batchfilename, sizeof batchfilename, "%s", os2);
        xbatchfile = 0;
        return;
    }
    onepath(os2);
    xonejob = ONE_SEND;
    xonedir = 0;
    batchfilename[0] = 0;
}
