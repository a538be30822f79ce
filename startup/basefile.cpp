// Names of the files in the base directory.
#include <cstdio>

#include "startup/startup.h"

void basefile(char *out, int n, const char *name)
{
    if (n <= 0)
        return;
    // A root gives C:\\NAME, which the file system takes as C:\NAME.
    int len = snprintf(out, (size_t)n, "%s\\%s", basedir, name);
    // A cut name could be another file of the directory (ERROR.LO for ERROR.LOG),
    // and a "wb" open would empty it: an empty name fails to open instead.
    if (len < 0 || len >= n)
        out[0] = 0;
}
