// OS/2 paths on the host, the lexical half of the one resolver every call of the
// layer uses (the lookup on handles is lookup.cpp). A path from the link is outside
// input: ".." is lexical and stops at the root, and names OS/2 can't hold are refused.
#include "os2/os2int.h"

#include <cerrno>
#include <cstring>

int osnameeq(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x -= 'a' - 'A';
        if (y >= 'a' && y <= 'z')
            y -= 'a' - 'A';
        if (x != y)
            return 0;
        if (!x)
            return 1;
    }
}

static int badchar(unsigned char c, int wild)
{
    if (c < 0x20)
        return 1;
    if (wild && (c == '*' || c == '?'))
        return 0;
    return strchr("\\<>:\"|?*/", c) != nullptr;
}

int osvalidname(const char *name)
{
    size_t n = strlen(name);
    if (n == 0 || n > OS_MAXNAME)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (badchar((unsigned char)name[i], 0))
            return 0;
    // OS/2 drops trailing full stops and blanks, so such a name could never be named
    return name[n - 1] != '.' && name[n - 1] != ' ';
}

static void split(const char *s, std::vector<std::string> *out)
{
    const char *p = s;
    while (*p) {
        const char *q = p;
        while (*q && *q != '\\' && *q != '/')
            q++;
        out->push_back(std::string(p, q - p));
        p = *q ? q + 1 : q;
    }
}

int oslex(const char *path, int *drive, std::vector<std::string> *comps, std::string *last)
{
    if (!path)
        return ERROR_INVALID_PARAMETER;
    int d;
    const char *rest = path;
    std::vector<std::string> out;
    int isabs = 0;
    if (path[0] && path[1] == ':') {
        unsigned char c = path[0];
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        if (c < 'A' || c > 'Z')
            return ERROR_INVALID_NAME;
        d = c - 'A' + 1;
        rest = path + 2;
    } else {
        std::lock_guard<std::mutex> g(oscwdlock);
        d = oscurdrive;
    }
    if (*rest == '\\' || *rest == '/')
        isabs = 1;
    if (!isabs) {
        std::string cur;
        {
            std::lock_guard<std::mutex> g(oscwdlock);
            cur = oscurdir[d];
        }
        split(cur.c_str(), &out);
    }
    std::vector<std::string> toks;
    split(rest, &toks);
    std::string pat;
    if (last) {
        // the text after the final separator, even when empty
        size_t n = strlen(rest);
        if (n && (rest[n - 1] == '\\' || rest[n - 1] == '/'))
            pat.clear();
        else if (!toks.empty()) {
            pat = toks.back();
            toks.pop_back();
        }
        for (char c : pat)
            if (badchar((unsigned char)c, 1))
                return ERROR_INVALID_NAME;
        if (pat.size() > OS_MAXNAME)
            return ERROR_FILENAME_EXCED_RANGE;
    }
    for (std::string &t : toks) {
        if (t.empty() || t == ".")
            continue;
        if (t == "..") {
            if (!out.empty())
                out.pop_back();
            continue;
        }
        for (char c : t)
            if (badchar((unsigned char)c, 0))
                return ERROR_INVALID_NAME;
        while (!t.empty() && (t.back() == '.' || t.back() == ' '))
            t.pop_back();
        if (t.empty())
            continue;
        if (t.size() > OS_MAXNAME)
            return ERROR_FILENAME_EXCED_RANGE;
        out.push_back(t);
    }
    // the length that counts is the full path once resolved: "C:\DIR. " (how the
    // program names a directory it creates) is no longer than C:\DIR
    size_t len = 3 + pat.size();
    for (size_t i = 0; i < out.size(); i++)
        len += out[i].size() + (i ? 1 : 0);
    if (last && !pat.empty() && !out.empty())
        len++;
    if (len > OS_MAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    *drive = d;
    *comps = out;
    if (last)
        *last = pat;
    return NO_ERROR;
}

int osresolve(const char *path, int how, ospath *p)
{
    int drive;
    std::vector<std::string> comps;
    int rc = oslex(path, &drive, &comps, nullptr);
    if (rc)
        return rc;
    return oslookup(drive, comps, how, p);
}

int osresolvedir(const char *path, ospath *p)
{
    int rc = osresolve(path, OSP_EXISTING, p);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
}

void osdone(ospath *p)
{
    if (p->objfd >= 0 && p->objfd != p->dirfd)
        sysclose(p->objfd);
    if (p->dirfd >= 0)
        sysclose(p->dirfd);
    p->dirfd = p->objfd = -1;
}
