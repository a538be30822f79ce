// Console lines composed from a text and a path.
#include <cstdio>
#include <cstring>

#include "startup/startup.h"

// Lines are composed in a buffer of MSGBUF bytes. A path too long for it keeps its
// head, "..." and its tail, which names the file.
void saypath(const char *pre, const char *path, const char *post)
{
    char line[MSGBUF];
    size_t t = strlen(pre) + strlen(post), p = strlen(path);
    if (t + p < sizeof line) {
        snprintf(line, sizeof line, "%s%s%s", pre, path, post);
    } else {
        size_t room = t + 3 < sizeof line - 1 ? sizeof line - 1 - t - 3 : 0;
        size_t head = room / 4, tail = room - head;
        snprintf(line, sizeof line, "%s%.*s...%s%s", pre, (int)head, path, path + p - tail, post);
    }
    plotnott(line);
}
