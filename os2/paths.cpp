// OS/2 paths on the host: one resolver for every call of the layer. A path from the
// link is outside input, so everything here is about never reaching a host file the
// drive does not hold: ".." is lexical and stops at the root, and a link is followed
// only when its fully resolved target stays in the same drive.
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

static int inside(const std::string &root, const std::string &real)
{
    if (root == "/")
        return 1;
    return real.compare(0, root.size(), root) == 0 &&
           (real.size() == root.size() || real[root.size()] == '/');
}

int osinside(int drive, const std::string &host, struct stat *st)
{
    if (syslstat(host.c_str(), st) != 0)
        return 0;
    if (!S_ISLNK(st->st_mode))
        return 1;
    std::string real;
    if (sysrealpath(host.c_str(), &real) != 0 || !inside(osdrive[drive], real))
        return 0;
    return sysstat(real.c_str(), st) == 0;
}

static std::string join(const std::string &dir, const std::string &name)
{
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The entry of dir named comp: the exact name, else the first name in byte order
// that differs only in case. A link leading out of the drive is absent, so it gives
// way to a usable name; it is the answer only when nothing usable matches, so that
// the caller refuses to create through it. 0 when none.
static int findentry(int drive, const std::string &dir, const std::string &comp,
                     std::string *found)
{
    struct stat st;
    int exact = syslstat(join(dir, comp).c_str(), &st) == 0;
    if (exact && (!S_ISLNK(st.st_mode) || osinside(drive, join(dir, comp), &st))) {
        *found = comp;
        return 1;
    }
    if (!exact && errno != ENOENT)
        return 0;
    std::vector<std::string> names;
    if (syslistdir(dir.c_str(), &names) != 0)
        return 0;
    const std::string *best = nullptr, *absent = nullptr;
    for (const std::string &n : names) {
        if (n == comp || !osnameeq(n.c_str(), comp.c_str()))
            continue;
        if (!osinside(drive, join(dir, n), &st)) {
            if (!absent || n < *absent)
                absent = &n;
        } else if (!best || n < *best) {
            best = &n;
        }
    }
    if (best)
        *found = *best;
    else if (exact)
        *found = comp;
    else if (absent)
        *found = *absent;
    else
        return 0;
    return 1;
}

int oslookup(int drive, const std::vector<std::string> &comps, int how, ospath *p)
{
    if (drive < 1 || drive > 26 || osdrive[drive].empty())
        return ERROR_INVALID_DRIVE;
    std::string host = osdrive[drive];
    std::string name = std::string(1, (char)('A' + drive - 1)) + ":\\";
    int exists = 1, isdir = 1;
    for (size_t i = 0; i < comps.size(); i++) {
        int last = i + 1 == comps.size();
        std::string found;
        if (!findentry(drive, host, comps[i], &found)) {
            if (!last)
                return ERROR_PATH_NOT_FOUND;
            if (how == OSP_EXISTING)
                return ERROR_FILE_NOT_FOUND;
            host = join(host, comps[i]);
            if (i)
                name += '\\';
            name += comps[i];
            exists = 0;
            isdir = 0;
            break;
        }
        std::string h = join(host, found);
        struct stat st;
        if (!osinside(drive, h, &st)) {
            if (!last)
                return ERROR_PATH_NOT_FOUND;
            // the name is taken by a link we must not follow: creating through it
            // would write outside the drive
            return how == OSP_EXISTING ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        }
        isdir = S_ISDIR(st.st_mode);
        if (!last && !isdir)
            return ERROR_PATH_NOT_FOUND;
        host = h;
        if (i)
            name += '\\';
        name += found;
    }
    p->host = host;
    p->name = name;
    p->drive = drive;
    p->exists = exists;
    p->isdir = isdir;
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
