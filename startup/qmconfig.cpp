// quillomat-config: shows and sets the fields of QUILLMAT.CFG, which is binary and
// which the program itself only rewrites. It works on the file in the current
// directory (the program's base directory is the directory it is started from), or
// on the file named with -f.
//
//   quillomat-config                     show every field, the spare ones marked
//   quillomat-config pktsize=8 doaverify=0   set fields (all checked before any is set)
//   quillomat-config --force pktsize=9   a value outside the field's range
//
// Field names are taken in any case. A file that is not 84 bytes long is most likely
// not a QUILLMAT.CFG at all (-f named the wrong file): it is refused unless --force.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "startup/startup.h"

// One field of the record, in file order. The spare ones have no member (field is
// null): they are kept as read, by index into config::unused.
struct cfgfield {
    const char *name;
    int32_t config::*field;
    int spare;              // index into config::unused, for a spare field
    int32_t lo, hi;         // the values the program takes as they are
    const char *meaning;
};

enum : int32_t { ANY_LO = INT32_MIN, ANY_HI = INT32_MAX };

static const cfgfield fields[] = {
    {"unused0", nullptr, 0, 1, 0, "spare: not used, kept as read"},
    {"unused1", nullptr, 1, 1, 0, "spare: not used, kept as read"},
    {"xoff", &config::xoff, 0, 0, 0xFFFF, "extensions left out with a program of ours: the sum of 32 framed transport (0: none)"},
    {"noext", &config::noext, 0, ANY_LO, ANY_HI, "not 0: no extensions, even with a program of ours on the other end"},
    {"logmode", &config::logmode, 0, ANY_LO, ANY_HI, "EVENT.LOG: 2 new file each run, 3 append, other: none"},
    {"errmode", &config::errmode, 0, ANY_LO, ANY_HI, "ERROR.LOG: 1 new file each run, 2 append, other: none"},
    {"retrymode", &config::retrymode, 0, ANY_LO, ANY_HI, "RETRY.QMB: 1 new file each run, 2 append, other: none"},
    {"copytype", &config::copytype, 0, ANY_LO, ANY_HI, "copy rule: 2 only newer, 3 only archive bit set, other: always"},
    {"copyeas", &config::copyeas, 0, ANY_LO, ANY_HI, "carried with the group; EAs travel to any Target that keeps them"},
    {"copysubdirs", &config::copysubdirs, 0, ANY_LO, ANY_HI, "0: directory lines of a group are dropped"},
    {"idletime", &config::idletime, 0, ANY_LO, ANY_HI, "carried with the group, not used"},
    {"docompress", &config::docompress, 0, ANY_LO, ANY_HI, "1: compress file data"},
    {"pktsize", &config::pktsize, 0, 1, 8, "piece size in 128-byte units (1-8; other values fall back)"},
    {"autoretry", &config::autoretry, 0, 1, 10, "scale of the Source's retry limits (1-10)"},
    {"doaverify", &config::doaverify, 0, 0, 2, "0 copy, 1 copy and verify, 2 verify only"},
    {"turbomode", &config::turbomode, 0, ANY_LO, ANY_HI, "1: blast mode (may be agreed at connection)"},
    {"autoconnect", &config::autoconnect, 0, ANY_LO, ANY_HI, "1: remember the connection, skip the speed probes"},
    {"locdel", &config::locdel, 0, ANY_LO, ANY_HI, "the Source's remembered output delay"},
    {"remdel", &config::remdel, 0, ANY_LO, ANY_HI, "the Target's remembered output delay"},
    {"connport", &config::connport, 0, ANY_LO, ANY_HI, "the remembered connection code"},
    {"showab", &config::showab, 0, ANY_LO, ANY_HI, "not 0: drives A: and B: take part in drive lists"},
};
static_assert(sizeof fields / sizeof fields[0] * 4 == CFG_BYTES, "every field of the file, once");

static int32_t &slot(config *c, const cfgfield &f)
{
    return f.field ? c->*f.field : c->unused[f.spare];
}

static const cfgfield *findfield(const char *name, size_t len)
{
    std::string want(name, len);
    for (const cfgfield &f : fields)
        if (samename(f.name, want.c_str()))
            return &f;
    return nullptr;
}

static void fieldnames(FILE *out)
{
    fprintf(out, "the fields are:");
    for (const cfgfield &f : fields)
        fprintf(out, " %s", f.name);
    fprintf(out, "\n");
}

// 0 with *out set when text is a whole decimal int32 (sign allowed).
static int parseint(const char *text, int32_t *out)
{
    // strtoll would skip leading blanks: " 5" came from a quoting slip, not a number.
    if (*text == '\0' || isspace((unsigned char)*text))
        return 1;
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return 1;
    *out = (int32_t)v;
    return 0;
}

// 0 with the record (the defaults when there is no file, as the program takes
// them, and *found 0); 1 when a file is there but can't be read, which must not be
// mistaken for an empty one and overwritten, or is not the size of the record (read
// all the same with force).
static int readcfg(const char *path, config *c, int *found, int force)
{
    uint8_t buf[CFG_BYTES + 1];
    FILE *f = fopen(path, "rb");
    *found = f != nullptr;
    if (!f) {
        if (errno != ENOENT) {
            fprintf(stderr, "quillomat-config: cannot read %s: %s\n", path, strerror(errno));
            return 1;
        }
        initconfig();
        *c = myconfig;
        return 0;
    }
    size_t n = fread(buf, 1, sizeof buf, f);
    int bad = ferror(f);
    int err = errno;
    fclose(f);
    if (bad) {
        fprintf(stderr, "quillomat-config: cannot read %s: %s\n", path, strerror(err));
        return 1;
    }
    if (n != CFG_BYTES && !force) {
        fprintf(stderr, "quillomat-config: %s is %s%zu bytes long, not the %d of QUILLMAT.CFG; "
                        "--force takes it all the same (missing fields read as 0)\n",
                path, n > CFG_BYTES ? "over " : "", n > CFG_BYTES ? (size_t)CFG_BYTES : n, CFG_BYTES);
        return 1;
    }
    cfgdecode(buf, (int)n, c);
    return 0;
}

static int writecfg(const char *path, const config *c)
{
    uint8_t buf[CFG_BYTES];
    cfgencode(c, buf);
    // A new private file beside the old one, renamed over it: a failed write keeps
    // the old one, and nothing planted at a name beside it is written through.
    int e = oshostput(path, buf, sizeof buf);
    if (e) {
        fprintf(stderr, "quillomat-config: cannot write %s: %s\n", path, strerror(e));
        return 1;
    }
    return 0;
}

static void usage(FILE *out)
{
    fprintf(out, "usage: quillomat-config [-f FILE] [--force] [name=value ...]\n"
                 "Shows the fields of QUILLMAT.CFG in the current directory (or FILE), or sets\n"
                 "the ones given (names in any case); --force also takes a file of another\n"
                 "size, values outside a field's range and the spare fields.\n"
                 "--help (-h) shows this text, --version (-V) the version.\n");
}

// Sets one name=value into c. 0, or EXIT_USAGE after the line that says why.
static int setone(config *c, const char *arg, int force)
{
    const char *eq = strchr(arg, '=');
    if (!eq) {
        fprintf(stderr, "quillomat-config: expected name=value: %s\n", arg);
        usage(stderr);
        return EXIT_USAGE;
    }
    const cfgfield *f = findfield(arg, (size_t)(eq - arg));
    int32_t v;
    if (!f) {
        fprintf(stderr, "quillomat-config: unknown field: %.*s; ", (int)(eq - arg), arg);
        fieldnames(stderr);
        return EXIT_USAGE;
    }
    if (parseint(eq + 1, &v) != 0) {
        fprintf(stderr, "quillomat-config: %s needs an integer, not \"%s\"\n", f->name, eq + 1);
        return EXIT_USAGE;
    }
    if (!force && !f->field) {
        fprintf(stderr, "quillomat-config: %s is a spare field the program does not use; "
                        "--force sets it anyway\n", f->name);
        return EXIT_USAGE;
    }
    if (!force && (v < f->lo || v > f->hi)) {
        fprintf(stderr, "quillomat-config: %s takes %d to %d (the program falls back on "
                        "others); --force sets %d anyway\n", f->name, (int)f->lo, (int)f->hi, (int)v);
        return EXIT_USAGE;
    }
    slot(c, *f) = v;
    return 0;
}

int main(int argc, char **argv)
{
    const char *path = "QUILLMAT.CFG";
    int first = 1, force = 0;
    for (; first < argc && argv[first][0] == '-'; first++) {
        if (strcmp(argv[first], "-f") == 0 && first + 1 < argc) {
            path = argv[++first];
        } else if (strcmp(argv[first], "--force") == 0) {
            force = 1;
        } else if (strcmp(argv[first], "-h") == 0 || strcmp(argv[first], "--help") == 0) {
            usage(stdout);
            return 0;
        } else if (strcmp(argv[first], "-V") == 0 || strcmp(argv[first], "--version") == 0) {
            printf("quillomat-config %s\n", qmversion());
            return 0;
        } else {
            fprintf(stderr, "quillomat-config: unknown option: %s\n", argv[first]);
            usage(stderr);
            return EXIT_USAGE;
        }
    }

    config c;
    int found;
    if (readcfg(path, &c, &found, force) != 0)
        return 1;
    if (first == argc) {
        if (!found)
            fprintf(stderr, "quillomat-config: no %s here; these are the defaults the program "
                            "starts with, and nothing is written until a field is set\n", path);
        for (const cfgfield &f : fields)
            printf("%-12s %11d   %s\n", f.name, (int)slot(&c, f), f.meaning);
        return 0;
    }
    for (int i = first; i < argc; i++) {
        int rc = setone(&c, argv[i], force);
        if (rc != 0)
            return rc;
    }
    if (writecfg(path, &c) != 0)
        return 1;
    if (!found)
        fprintf(stderr, "quillomat-config: %s created\n", path);
    return 0;
}
