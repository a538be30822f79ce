// Running eautil, which splits a file's extended attributes into the attribute
// stream file and joins them to a file again, the same way on both systems.
#include <cctype>
#include <cstdio>

#include "common/common.h"
#include "link/link.h"
#include "os2/os2.h"
#include "startup/startup.h"

// eautil inherits the host's current directory, not the per-drive current directories
// the program keeps, so it must be handed paths that need neither.
int eafullpath(const char *path, char *out, int n)
{
    int drive;
    const char *rest = path;
    if (isalpha((unsigned char)path[0]) && path[1] == ':') {
        drive = toupper((unsigned char)path[0]) - 'A' + 1;
        rest = path + 2;
    } else if (dosquerycurrentdisk(&drive) != 0) {
        return 1;
    }
    int len;
    if (rest[0] == '\\' || rest[0] == '/') {
        len = snprintf(out, n, "%c:%s", 'A' + drive - 1, rest);
    } else {
        char cur[PATHBUF];
        size_t curlen = sizeof cur;
        if (dosquerycurrentdir(drive, cur, &curlen) != 0)
            return 1;
        len = snprintf(out, n, "%c:\\%s%s%s", 'A' + drive - 1, cur, cur[0] ? "\\" : "", rest);
    }
    return len < 0 || len >= n ? 1 : 0;
}

int runeautil(const char *file, const char *stream, const char *o1, const char *o2)
{
    char full[PATHBUF], sfull[PATHBUF];
    filestatus fs;
    if (eafullpath(file, full, sizeof full) != 0 || eafullpath(stream, sfull, sizeof sfull) != 0)
        return -1;
    // A name the file system refuses (a double quote, say) or a missing file runs
    // nothing.
    if (dosquerypathinfo(full, &fs) != 0)
        return -1;
    const char *argv[] = {"EAUTIL", full, sfull, o1, o2, "/p", nullptr};
    return osspawn(argv);
}

int earexx(const char *path)
{
    char stream[PATHBUF];
    basefile(stream, sizeof stream, EASTREAM);
    // A file without attributes leaves no stream file behind, and the one of the file
    // before must not be taken for it.
    osownremove(stream);
    return runeautil(path, stream, "/r", "/s");
}

int combeas(const char *file, const char *stream)
{
    peerpause(EAJOIN_MS);
    int rc = runeautil(file, stream, "/j", "/o");
    if (rc != 0)
        plotnott("EAUTIL.EXE failed; No extended attributes written");
    return rc;
}
