// eautil: splits the extended attributes of a file or directory into a hold file, and
// joins a hold file's attributes to a file again.
//
//   eautil FILE HOLDFILE /s [/r] [/p]   split: every attribute of FILE into HOLDFILE
//   eautil FILE HOLDFILE /j [/o] [/p]   join: every attribute of HOLDFILE onto FILE
//
// /r replaces an existing HOLDFILE (else an existing one is refused); /o replaces
// attributes FILE already has under the same names (else the join is refused); /p
// preserves the source of the operation: without it a split removes the attributes
// from FILE and a join deletes HOLDFILE afterwards. A split of a file without
// attributes writes no HOLDFILE (and with /r removes an old one, which would describe
// another file). Both paths are OS/2 paths of this machine (the prefix in
// QUILLOMAT_PREFIX), and the two come first: a file named like an option stays a file.
// Exit status: 0 done, 1 failed (nothing applied), 2 wrong usage. Messages go to
// standard error.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os2/eahold.h"
#include "os2/os2int.h"
#include "os2/xattr.h"
#include "qmversion.h"

namespace {

enum { EX_OK = 0, EX_FAIL = 1, EX_USAGE = 2 };

struct opts {
    int split, join, replace, overwrite, preserve;
};

const char usagetext[] =
    "usage: eautil FILE HOLDFILE /s [/r] [/p]\n"
    "       eautil FILE HOLDFILE /j [/o] [/p]\n"
    "/s splits FILE's extended attributes into HOLDFILE, /j joins HOLDFILE's onto FILE;\n"
    "/r replaces an existing HOLDFILE, /o attributes of the same name, /p keeps the\n"
    "source (else a split removes FILE's attributes, a join deletes HOLDFILE).\n"
    "--help (-h) shows this text, --version (-V) the version.\n";

int usage()
{
    fputs(usagetext, stderr);
    return EX_USAGE;
}

int fail(const char *path, const char *why)
{
    char shown[SHOWNPATH];
    osvisible(shown, sizeof shown, path);
    fprintf(stderr, "eautil: %s: %s\n", shown, why);
    return EX_FAIL;
}

int getopts(int argc, char **argv, opts *o)
{
    memset(o, 0, sizeof *o);
    for (int i = 3; i < argc; i++) {
        const char *a = argv[i];
        if ((a[0] != '/' && a[0] != '-') || !a[1] || a[2])
            return 1;
        switch (tolower((unsigned char)a[1])) {
        case 's': o->split = 1; break;
        case 'j': o->join = 1; break;
        case 'r': o->replace = 1; break;
        case 'o': o->overwrite = 1; break;
        case 'p': o->preserve = 1; break;
        default: return 1;
        }
    }
    return o->split == o->join ? 1 : 0;
}

int exists(const char *ospath)
{
    filestatus fs;
    return dosquerypathinfo(ospath, &fs) == 0;
}

// The whole hold file, or an error code of the layer.
int readhold(const char *hold, std::vector<uint8_t> &bytes)
{
    FILE *f = osfown(hold, "rb");
    if (!f)
        return oserrno(errno);
    uint8_t block[16384];
    size_t n;
    int rc = 0;
    while ((n = fread(block, 1, sizeof block, f)) > 0) {
        if (bytes.size() + n > (size_t)EAHOLD_MAXFILE) {
            rc = ERROR_INVALID_PARAMETER;
            break;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    if (rc == 0 && ferror(f))
        rc = ERROR_GEN_FAILURE;
    fclose(f);
    return rc;
}

// Writes the hold file whole: a new file put in place when complete, so a reader
// never finds half of one (and nothing planted at its name is written through).
int writehold(const char *hold, const std::vector<uint8_t> &bytes)
{
    FILE *f = osfnew(hold);
    if (!f)
        return oserrno(errno);
    if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        fclose(f);
        return ERROR_GEN_FAILURE;
    }
    return osfput(f) == NO_ERROR ? 0 : ERROR_GEN_FAILURE;
}

int split(const char *file, int fd, const char *hold, const opts *o)
{
    if (!o->replace && exists(hold))
        return fail(hold, "hold file exists (use /r to replace it)");
    std::vector<eaentry> eas;
    int e = xalist(fd, eas);
    if (e != 0)
        return fail(file, strerror(e));
    if (eas.empty()) {
        if (exists(hold) && osremove(hold) != 0)
            return fail(hold, "old hold file can't be removed");
        return EX_OK;
    }
    std::vector<uint8_t> bytes;
    int rc = eaencode(eas, bytes);
    if (rc != 0)
        return fail(file, eaholdtext(rc));
    rc = writehold(hold, bytes);
    if (rc != 0)
        return fail(hold, oserrtext(rc));
    if (!o->preserve && (e = xaremove(fd, eas)) != 0)
        return fail(file, strerror(e));
    return EX_OK;
}

int join(const char *file, int fd, const char *hold, const opts *o)
{
    std::vector<uint8_t> bytes;
    int rc = readhold(hold, bytes);
    if (rc != 0)
        return fail(hold, rc == ERROR_INVALID_PARAMETER ? "hold file is too large" : oserrtext(rc));
    std::vector<eaentry> eas;
    rc = eadecode(bytes.data(), bytes.size(), eas);
    if (rc != 0)
        return fail(hold, eaholdtext(rc));
    int e = xaset(fd, eas, o->overwrite);
    if (e == EEXIST)
        return fail(file, "has an attribute of the same name (use /o to replace it)");
    if (e != 0)
        return fail(file, strerror(e));
    if (!o->preserve)
        osremove(hold);
    return EX_OK;
}

}  // namespace

int main(int argc, char **argv)
{
    // Only as the whole command line: a file may have any name.
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(usagetext, stdout);
        return EX_OK;
    }
    if (argc == 2 && (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-V"))) {
        printf("eautil %s\n", QM_VERSION);
        return EX_OK;
    }
    opts o;
    if (argc < 4 || getopts(argc, argv, &o) != 0)
        return usage();
    const char *file = argv[1], *hold = argv[2];
    // Without a mapped current directory the layer still resolves absolute paths,
    // which is what the program hands us.
    osinit();
    ospath p;
    int rc = osresolve(file, OSP_EXISTING, &p);
    if (rc != 0)
        return fail(file, oserrtext(rc));
    // the attributes are read and set on a handle of the file itself
    int fd = osopenentry(&p);
    int e = errno;
    osdone(&p);
    if (fd < 0)
        return fail(file, strerror(e));
    rc = o.split ? split(file, fd, hold, &o) : join(file, fd, hold, &o);
    sysclose(fd);
    return rc;
}
