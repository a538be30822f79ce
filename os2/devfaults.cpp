// The "faults" file of a parallel cable directory (format in dev.h), written by
// qmcable or by hand for tests.
#include "os2/dev.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

// Fills f from a faults file, one setting per line. f is first reset to no faults and seed 1,
// which is what a null or empty path (returning 0) or a file that cannot be opened (returning 1)
// leaves. Lines without both a word and a value, and values that fail their checks, are skipped
// without an error.
int parreadfaults(const char *path, parfaults *f)
{
    memset(f, 0, sizeof *f);
    f->seed = 1;
    if (!path || !*path)
        return 0;
    int fd = sysopen(path, O_RDONLY | O_CLOEXEC);
    FILE *fp = fd >= 0 ? sysfdopen(fd, "r") : nullptr;
    if (!fp) {
        // The descriptor is still ours if no stream was made from it; otherwise fclose closes
        // both.
        if (fd >= 0)
            sysclose(fd);
        return 1;
    }
    char line[256];
    while (fgets(line, sizeof line, fp)) {
        char *hash = strchr(line, '#');
        if (hash)
            *hash = 0;
        char word[32];
        char value[64];
        if (sscanf(line, "%31s %63s", word, value) != 2)
            continue;
        char *end;
        if (!strcmp(word, "drop") || !strcmp(word, "dup")) {
            double p = strtod(value, &end);
            // Written as a negated range test so that NaN, which strtod accepts, is refused too.
            if (*end || !(p >= 0 && p <= 1))
                continue;
            (word[1] == 'r' ? f->drop : f->dup) = p;
        } else if (!strcmp(word, "seed")) {
            unsigned long long s = strtoull(value, &end, 10);
            if (!*end)
                f->seed = s;
        } else if (!strcmp(word, "dropnth") || !strcmp(word, "dupnth")) {
            long n = strtol(value, &end, 10);
            if (*end || n < 1)
                continue;
            int isdrop = word[1] == 'r';
            long *list = isdrop ? f->dropnth : f->dupnth;
            int *count = isdrop ? &f->ndropnth : &f->ndupnth;
            // Entries past PAR_MAXNTH are dropped, keeping the first ones in file order.
            if (*count < PAR_MAXNTH)
                list[(*count)++] = n;
        }
    }
    fclose(fp);
    return 0;
}
