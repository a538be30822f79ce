// Console lines composed from a text and a path, and the name comparison of the
// command line's words.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "startup/startup.h"

int samename(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (toupper((unsigned char)*a) != toupper((unsigned char)*b))
            return 0;
    return *a == *b;
}

// Lines are composed in a buffer of MSGBUF bytes. A path too long for it keeps its
// head, "..." and its tail, which names the file.
static void compose(char line[MSGBUF], const char *pre, const char *path, const char *post)
{
    size_t t = strlen(pre) + strlen(post), p = strlen(path);
    if (t + p < MSGBUF) {
        snprintf(line, MSGBUF, "%s%s%s", pre, path, post);
    } else {
        size_t room = t + 3 < MSGBUF - 1 ? MSGBUF - 1 - t - 3 : 0;
        size_t head = room / 4, tail = room - head;
        snprintf(line, MSGBUF, "%s%.*s...%s%s", pre, (int)head, path, path + p - tail, post);
    }
}

void saypath(const char *pre, const char *path, const char *post)
{
    char line[MSGBUF];
    compose(line, pre, path, post);
    plotnott(line);
}

void saypathinfo(const char *pre, const char *path, const char *post)
{
    char line[MSGBUF];
    compose(line, pre, path, post);
    logit(0, line);
}

void sayheld(const char *pre, const char *path, const char *post)
{
    char line[MSGBUF];
    compose(line, pre, path, post);
    plothold(line);
}
