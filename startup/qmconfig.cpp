// quillomat-config: shows and sets the fields of QUILLMAT.CFG, which is binary and
// which the program itself only rewrites. It works on the file in the current
// directory (the program's base directory is the directory it is started from), or
// on the file named with -f.
//
//   quillomat-config                     show every field
//   quillomat-config pktsize=8 doaverify=0   set fields (all checked before any is set)

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "startup/startup.h"

struct cfgfield {
    const char *name;
    int32_t config::*field;
    const char *meaning;
};

static const cfgfield fields[] = {
    {"noext", &config::noext, "not 0: no extensions, even with a program of ours on the other end"},
    {"logmode", &config::logmode, "EVENT.LOG: 2 new file each run, 3 append, other: none"},
    {"errmode", &config::errmode, "ERROR.LOG: 1 new file each run, 2 append, other: none"},
    {"retrymode", &config::retrymode, "RETRY.QMB: 1 new file each run, 2 append, other: none"},
    {"copytype", &config::copytype, "copy rule: 2 only newer, 3 only archive bit set, other: always"},
    {"copyeas", &config::copyeas, "carried with the group; EAs travel to any Target that keeps them"},
    {"copysubdirs", &config::copysubdirs, "0: directory lines of a group are dropped"},
    {"idletime", &config::idletime, "carried with the group, not used"},
    {"docompress", &config::docompress, "1: compress file data"},
    {"pktsize", &config::pktsize, "piece size in 128-byte units (1-8; other values fall back)"},
    {"autoretry", &config::autoretry, "scale of the Source's retry limits (1-10)"},
    {"doaverify", &config::doaverify, "0 copy, 1 copy and verify, 2 verify only"},
    {"turbomode", &config::turbomode, "1: blast mode (may be agreed at connection)"},
    {"autoconnect", &config::autoconnect, "1: remember the connection, skip the speed probes"},
    {"locdel", &config::locdel, "the Source's remembered output delay"},
    {"remdel", &config::remdel, "the Target's remembered output delay"},
    {"connport", &config::connport, "the remembered connection code"},
    {"showab", &config::showab, "not 0: drives A: and B: take part in drive lists"},
};
enum { NFIELDS = sizeof fields / sizeof fields[0] };

static const cfgfield *findfield(const char *name, size_t len)
{
    for (const cfgfield &f : fields)
        if (strlen(f.name) == len && strncmp(f.name, name, len) == 0)
            return &f;
    return nullptr;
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
// them); 1 when a file is there but can't be read, which must not be mistaken for
// an empty one and overwritten.
static int readcfg(const char *path, config *c)
{
    uint8_t buf[CFG_BYTES];
    FILE *f = fopen(path, "rb");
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
    cfgdecode(buf, (int)n, c);
    return 0;
}

static int writecfg(const char *path, const config *c)
{
    uint8_t buf[CFG_BYTES];
    cfgencode(c, buf);
    // Written beside the old file and renamed over it, so a failed write keeps it.
    std::string temp = std::string(path) + ".new";
    FILE *f = fopen(temp.c_str(), "wb");
    int bad = !f;
    if (f) {
        bad = fwrite(buf, 1, sizeof buf, f) != sizeof buf;
        bad |= fclose(f) != 0;
    }
    if (!bad)
        bad = rename(temp.c_str(), path) != 0;
    if (bad) {
        fprintf(stderr, "quillomat-config: cannot write %s: %s\n", path, strerror(errno));
        remove(temp.c_str());
        return 1;
    }
    return 0;
}

static void usage()
{
    fprintf(stderr, "usage: quillomat-config [-f FILE] [name=value ...]\n"
                    "Shows the fields of QUILLMAT.CFG, or sets the ones given.\n");
}

int main(int argc, char **argv)
{
    const char *path = "QUILLMAT.CFG";
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "-f") == 0) {
        path = argv[2];
        first = 3;
    } else if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        usage();
        return 0;
    }

    config c;
    if (readcfg(path, &c) != 0)
        return 1;
    if (first == argc) {
        for (const cfgfield &f : fields)
            printf("%-12s %11d   %s\n", f.name, (int)(c.*f.field), f.meaning);
        return 0;
    }

    for (int i = first; i < argc; i++) {
        const char *eq = strchr(argv[i], '=');
        const cfgfield *f = eq ? findfield(argv[i], (size_t)(eq - argv[i])) : nullptr;
        int32_t v;
        if (!eq) {
            fprintf(stderr, "quillomat-config: expected name=value: %s\n", argv[i]);
            usage();
            return EXIT_USAGE;
        }
        if (!f) {
            fprintf(stderr, "quillomat-config: unknown field: %.*s\n", (int)(eq - argv[i]), argv[i]);
            return EXIT_USAGE;
        }
        if (parseint(eq + 1, &v) != 0) {
            fprintf(stderr, "quillomat-config: %s needs an integer, not \"%s\"\n", f->name, eq + 1);
            return EXIT_USAGE;
        }
        c.*f->field = v;
    }
    return writecfg(path, &c) == 0 ? 0 : 1;
}
