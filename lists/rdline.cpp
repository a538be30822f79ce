// Reading one line of a list, and joining a base directory and a relative path: the
// two things every list step does, with the buffer limits checked once here.
#include <cstring>

#include "lists/lists.h"

int rdline(char *buf, int n, FILE *f)
{
    if (!std::fgets(buf, n, f))
        return 1;
    size_t len = std::strlen(buf);
    // A line that starts with a NUL (a damaged batch file) reads as empty.
    if (len == 0 || buf[len - 1] == '\n' || (int)len < n - 1)
        return 0;
    // Longer than the buffer: the rest of the line would come back as a line of its
    // own and be taken for an entry, so it is read away and the line refused.
    int c = std::fgetc(f);
    if (c == EOF)
        return 0;
    while (c != EOF && c != '\n')
        c = std::fgetc(f);
    buf[0] = 0;
    return 2;
}

int joinpath(char *out, int n, const char *base, const char *rel)
{
    size_t bl = std::strlen(base);
    const char *sep = (bl == 0 || base[bl - 1] == '\\') ? "" : "\\";
    int len = std::snprintf(out, n, "%s%s%s", base, sep, rel);
    if (len < 0 || len >= n) {
        out[0] = 0;
        return 1;
    }
    return 0;
}
