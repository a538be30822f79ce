// Directory searches with OS/2's rules: wildcards, the attribute filter, a stable
// order. A search reads its whole directory at once and hands out entries from that
// snapshot, so entries created or removed meanwhile neither repeat nor vanish midway.
// What a search leaves out, or returns though an OS/2 file system could not hold it
// so (a link, one of two names differing only in case), it notes for the tree walks,
// which must name every entry they can't copy.
#include "os2/os2int.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>

struct search {
    int used;
    int gen;                 // bumped at each use of the slot, part of the handle
    std::vector<findbuf> ents;
    size_t next;
};

// A handle is the slot number plus one in the low bits and the slot's generation
// above them, so a stale handle kept by a caller after its search ended never closes
// the search of another thread that now has the same slot.
enum { SLOTBITS = 12, MAXSEARCHES = (1 << SLOTBITS) - 1, GENMASK = 0x7FFFF };
static search searches[MAXSEARCHES];   // guarded by findlock
static std::mutex findlock;

// The slot of a live handle; call under findlock.
static search *slotof(int handle)
{
    int i = (handle & MAXSEARCHES) - 1;
    if (handle <= 0 || i < 0 || !searches[i].used || searches[i].gen != (handle >> SLOTBITS))
        return nullptr;
    return &searches[i];
}

static unsigned char fold(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

static int onlystars(const char *p)
{
    while (*p == '*')
        p++;
    return !*p;
}

// OS/2 wildcards: * any run of characters, ? one character or none at the end of
// the name or before a full stop, and a full stop that also matches the end of the
// name when only stars follow it ("*.*" takes names without a dot too).
static int wildmatch(const char *p, const char *n)
{
    for (;;) {
        if (!*p)
            return !*n;
        if (*p == '*') {
            while (*p == '*')
                p++;
            for (const char *s = n;; s++) {
                if (wildmatch(p, s))
                    return 1;
                if (!*s)
                    return 0;
            }
        }
        if (*p == '?') {
            if (*n && wildmatch(p + 1, n + 1))
                return 1;
            return (!*n || *n == '.') && wildmatch(p + 1, n);
        }
        if (*p == '.' && !*n)
            return onlystars(p + 1);
        if (fold((unsigned char)*p) != fold((unsigned char)*n))
            return 0;
        p++;
        n++;
    }
}

// OS/2's rule: every must-have bit present; hidden, system and directory entries
// only when asked for. Read-only and archive never keep an entry out.
static int wanted(uint32_t entry, uint32_t attr)
{
    uint32_t must = (attr >> 8) & 0x37;
    uint32_t may = (attr & 0x37) | must;
    uint32_t special = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
    return (entry & must) == must && (entry & special & ~may) == 0;
}

// The search record of an entry; 0 when it can no longer be looked at.
static int makeentry(const char *name, const ospath *p, findbuf *fb)
{
    // the stat counts even when no handle can be had; the attributes then read as
    // defaults (a file this user may not read)
    int fd = osopenentry(p);
    struct stat st;
    int ok = fd >= 0 ? sysfstat(fd, &st) == 0 : osstatentry(p, &st) == 0;
    filestatus fs;
    if (ok)
        osfillstatus(fd, &st, &fs);
    if (fd >= 0)
        sysclose(fd);
    if (!ok)
        return 0;
    memset(fb, 0, sizeof *fb);
    fb->cdate = fs.cdate;
    fb->ctime = fs.ctime;
    fb->adate = fs.adate;
    fb->atime = fs.atime;
    fb->wdate = fs.wdate;
    fb->wtime = fs.wtime;
    fb->size = fs.size;
    fb->alloc = fs.alloc;
    fb->attr = fs.attr;
    size_t n = strlen(name);
    fb->namelen = (uint8_t)n;
    memcpy(fb->name, name, n + 1);
    return 1;
}

// Adds the entry p under name when the search wants it.
static void addentry(const char *name, const ospath *p, uint32_t attr, std::vector<findbuf> *out)
{
    findbuf fb;
    if (makeentry(name, p, &fb) && wanted(fb.attr, attr))
        out->push_back(fb);
}

// The notes of the calling thread's last search (osfindnote). A walk lists a
// directory and reads its notes on the same thread, so no lock is needed.
static thread_local std::vector<findnote> notes;

static void addnote(int why, const findbuf &fb, const char *twin)
{
    findnote n;
    memset(&n, 0, sizeof n);
    n.why = why;
    n.attr = fb.attr;
    memcpy(n.name, fb.name, sizeof n.name);
    if (twin)
        snprintf(n.twin, sizeof n.twin, "%s", twin);
    notes.push_back(n);
}

int osfindnote(size_t i, findnote *fn)
{
    if (!fn)
        return ERROR_INVALID_PARAMETER;
    if (i >= notes.size())
        return ERROR_NO_MORE_FILES;
    *fn = notes[i];
    return NO_ERROR;
}

// The "." and ".." entries of a subdirectory.
static void dotentries(int drive, const std::vector<std::string> &comps, const ospath &dir,
                       const char *pat, uint32_t attr, std::vector<findbuf> *out)
{
    int wild = strpbrk(pat, "*?") != nullptr;
    if (wild ? wildmatch(pat, ".") : strcmp(pat, ".") == 0)
        addentry(".", &dir, attr, out);
    if (!(wild ? wildmatch(pat, "..") : strcmp(pat, "..") == 0))
        return;
    std::vector<std::string> up(comps.begin(), comps.end() - 1);
    ospath parent;
    if (oslookup(drive, up, OSP_EXISTING, &parent) != 0)
        return;
    addentry("..", &parent, attr, out);
    osdone(&parent);
}

// A name of the directory matching a search's pattern, as it was found.
struct candidate {
    findbuf fb;
    int why;      // FINDNOTE_NAME, FINDNOTE_LINKOUT, FINDNOTE_LINK, or 0
};

// 1 when the entry name of dir is a symbolic link.
static int islinkat(int dir, const std::string &name)
{
    struct stat st;
    return sysfstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Every entry of the directory dir matching pat, in byte order of their names, and
// the notes of what OS/2 could not take as it is.
static int listdir(const ospath &dir, const std::string &pat, uint32_t attr,
                   std::vector<findbuf> *out)
{
    int fd = osopenentry(&dir);
    std::vector<std::string> names;
    if (fd < 0 || syslistdirfd(fd, &names) != 0) {
        int rc = oserrlog("opendir", dir.name.c_str(), errno);
        if (fd >= 0)
            sysclose(fd);
        return rc;
    }
    std::vector<std::string> real = dir.objreal;
    if (dir.objleaf != ".")
        real.push_back(dir.objleaf);
    std::sort(names.begin(), names.end());
    std::vector<candidate> found;
    for (const std::string &n : names) {
        if (n.size() >= sizeof(findbuf::name) || !wildmatch(pat.c_str(), n.c_str()))
            continue;
        candidate c;
        c.why = osvalidname(n.c_str()) ? 0 : FINDNOTE_NAME;
        ospath e;
        if (osentryat(dir.drive, fd, real, n, &e) != NO_ERROR) {
            // gone, or a link leading out of the drive or nowhere
            if (!islinkat(fd, n))
                continue;
            memset(&c.fb, 0, sizeof c.fb);
            memcpy(c.fb.name, n.c_str(), n.size() + 1);
            c.fb.namelen = (uint8_t)n.size();
            if (!c.why)
                c.why = FINDNOTE_LINKOUT;
        } else {
            int ok = makeentry(n.c_str(), &e, &c.fb);
            if (!c.why && e.islink)
                c.why = FINDNOTE_LINK;
            osdone(&e);
            if (!ok)
                continue;
        }
        found.push_back(c);
    }
    sysclose(fd);
    // Of names that differ only in case, the first in byte order is the one an OS/2
    // file system could hold; twins match the same patterns, so all are here.
    std::map<std::string, const char *> first;
    for (const candidate &c : found) {
        std::string folded = c.fb.name;
        for (char &ch : folded)
            ch = (char)fold((unsigned char)ch);
        const char *twin = nullptr;
        if (c.why == 0) {
            auto it = first.find(folded);
            if (it != first.end())
                twin = it->second;
            else
                first[folded] = c.fb.name;
        }
        if (!wanted(c.fb.attr, attr))
            continue;
        if (c.why != FINDNOTE_NAME && c.why != FINDNOTE_LINKOUT)
            out->push_back(c.fb);
        if (twin)
            addnote(FINDNOTE_TWIN, c.fb, twin);
        else if (c.why)
            addnote(c.why, c.fb, nullptr);
    }
    return NO_ERROR;
}

static int collect(const char *pattern, uint32_t attr, std::vector<findbuf> *out)
{
    int drive;
    std::vector<std::string> comps;
    std::string pat;
    int rc = oslex(pattern, &drive, &comps, &pat);
    if (rc)
        return rc;
    ospath dir;
    rc = oslookup(drive, comps, OSP_EXISTING, &dir);
    if (rc == 0 && !dir.isdir) {
        osdone(&dir);
        rc = ERROR_PATH_NOT_FOUND;
    }
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = ERROR_PATH_NOT_FOUND;
    if (rc)
        return rc;
    int dots = pat == "." || pat == "..";
    if (!dots && !strpbrk(pat.c_str(), "*?")) {
        // an exact name: the one entry the resolver picks for it
        osdone(&dir);
        while (!pat.empty() && (pat.back() == '.' || pat.back() == ' '))
            pat.pop_back();
        if (pat.empty())
            return NO_ERROR;
        comps.push_back(pat);
        ospath p;
        if (oslookup(drive, comps, OSP_EXISTING, &p) != 0)
            return NO_ERROR;
        addentry(p.name.substr(p.name.rfind('\\') + 1).c_str(), &p, attr, out);
        osdone(&p);
        return NO_ERROR;
    }
    if (!comps.empty())
        dotentries(drive, comps, dir, pat.c_str(), attr, out);
    rc = dots ? NO_ERROR : listdir(dir, pat, attr, out);
    osdone(&dir);
    return rc;
}

int dosfindfirst(const char *pattern, int *handle, uint32_t attr, findbuf *fb)
{
    notes.clear();
    if (!handle || !fb)
        return ERROR_INVALID_PARAMETER;
    std::vector<findbuf> ents;
    int rc = collect(pattern, attr, &ents);
    if (rc)
        return rc;
    if (ents.empty())
        return ERROR_NO_MORE_FILES;
    std::lock_guard<std::mutex> g(findlock);
    for (int i = 0; i < MAXSEARCHES; i++) {
        search &s = searches[i];
        if (s.used)
            continue;
        s.used = 1;
        s.gen = (s.gen + 1) & GENMASK;
        s.ents.swap(ents);
        s.next = 1;
        *fb = s.ents[0];
        *handle = (s.gen << SLOTBITS) | (i + 1);
        return NO_ERROR;
    }
    return ERROR_TOO_MANY_OPEN_FILES;
}

int dosfindnext(int handle, findbuf *fb)
{
    if (!fb)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(findlock);
    search *sp = slotof(handle);
    if (!sp)
        return ERROR_INVALID_HANDLE;
    search &s = *sp;
    if (s.next >= s.ents.size())
        return ERROR_NO_MORE_FILES;
    *fb = s.ents[s.next++];
    return NO_ERROR;
}

int dosfindclose(int handle)
{
    std::lock_guard<std::mutex> g(findlock);
    search *sp = slotof(handle);
    if (!sp)
        return ERROR_INVALID_HANDLE;
    search &s = *sp;
    s.used = 0;
    std::vector<findbuf>().swap(s.ents);
    s.next = 0;
    return NO_ERROR;
}
