// The Target's lists are taken only for what the group asked of it. Its file list
// may hold the group's own FROM lines and one FROM line per file found below a
// directory the group fetches, with both paths built from the bases as the walk
// builds them; its directory list only directories below those. Anything else would
// let the Target choose what this side sends or overwrites, so it is refused, named
// on the console and counted as a failed entry.
#include <cstring>
#include <string>
#include <vector>

#include "lists/lists.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

// What the group fetches, from the TEMPREM.LST it sent: its own lines (line ends
// stripped) and the names of its FROM directory lines.
struct fetchset {
    std::vector<std::string> own;
    std::vector<std::string> dirs;
};

static void readfetchset(fetchset *fs)
{
    char name[BASELEN];
    basefile(name, sizeof name, LST_TEMPREM);
    FILE *f = osfown(name, "rb");
    if (!f)
        return;
    char line[LINEBUF], dir[LINEBUF];
    int rc;
    while ((rc = rdline(line, sizeof line, f)) != 1) {
        if (rc == 2)
            continue;
        stripcr(line);
        fs->own.push_back(line);
        if (isdirline(line) && dirlinename(line, dir, sizeof dir) == 0)
            fs->dirs.push_back(dir);
    }
    std::fclose(f);
}

static bool listed(const std::vector<std::string> &v, const char *s)
{
    for (auto &x : v)
        if (x == s)
            return true;
    return false;
}

// A component the platform could take for the directory itself or its parent once
// its trailing full stops and blanks are dropped.
static bool dotsonly(const char *c, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (c[i] != '.' && c[i] != ' ')
            return false;
    return true;
}

// rel (relative to both bases) lies below a directory the group fetches, through
// plain names only: no empty, "." or ".." component, no drive, either separator.
// A directory line that ends in a backslash fetches the base itself (an empty name);
// the walk's relative paths below it start with a backslash.
static bool below(const fetchset &fs, const char *rel)
{
    const char *rest = nullptr;
    for (auto &d : fs.dirs) {
        size_t n = d.size();
        if (n == 0) {
            rest = rel[0] == '\\' ? rel + 1 : rel;
            break;
        }
        if (std::strncmp(rel, d.c_str(), n) == 0 && (rel[n] == 0 || rel[n] == '\\')) {
            rest = rel;
            break;
        }
    }
    if (!rest)
        return false;
    for (const char *c = rest;;) {
        size_t n = std::strcspn(c, "\\/");
        if (dotsonly(c, n) || std::memchr(c, ':', n))
            return false;
        if (c[n] == 0)
            return true;
        c += n + 1;
    }
}

// A FROM line the Target's walk writes for a file below a fetched directory: its
// Target path is currebase joined with rel, and the whole line is the one the walk
// builds from rel.
static bool walkedline(const fetchset &fs, const char *line)
{
    const char *mark = " FROM Remote ";
    if (std::strncmp(line, "Local ", 6) != 0 || isdirline(line))
        return false;
    const char *end = pathend(line + 6);
    if (!end || std::strncmp(end, mark, std::strlen(mark)) != 0)
        return false;
    const char *rem = end + std::strlen(mark);
    char prefix[BASELEN + 1];
    if (joinpath(prefix, sizeof prefix, currebase, ""))
        return false;
    size_t pl = std::strlen(prefix);
    if (std::strncmp(rem, prefix, pl) != 0)
        return false;
    const char *rel = rem + pl;
    char loc[WALKBUF], tgt[WALKBUF], built[WALKBUF];
    if (!below(fs, rel) || joinpath(loc, sizeof loc, curlobase, rel) ||
        joinpath(tgt, sizeof tgt, currebase, rel) ||
        mklist(loc, KIND_FILEFROM, tgt, built, sizeof built))
        return false;
    stripcr(built);
    return std::strcmp(built, line) == 0;
}

static void refuse(const char *line)
{
    sayerror("Refused from the Target's list: ", line, "");
}

// Keeps the lines of the list that ok accepts (with their line ends); the others
// are refused. The number refused. The kept lines go to a new file under the list's
// name, while the old one is still read through its open stream. When they can't be
// written the list is removed whole: better nothing fetched than the Target's list
// unchecked.
static int filter(const char *list, const fetchset &fs,
                  bool (*ok)(const fetchset &, const char *))
{
    char name[BASELEN];
    basefile(name, sizeof name, list);
    FILE *in = osfown(name, "rb");
    if (!in)
        return 0;
    FILE *out = osfown(name, "wb");
    int refused = 0;
    char line[LINEBUF];
    int rc;
    while ((rc = rdline(line, sizeof line, in)) != 1) {
        if (rc == 2) {
            refuse("(a line too long)");
            refused++;
            continue;
        }
        char text[LINEBUF];
        std::memcpy(text, line, sizeof text);
        stripcr(text);
        // An empty line names nothing (the walk writes one for a directory line
        // that fetches the base itself).
        if (text[0] != 0 && !ok(fs, text)) {
            refuse(text);
            refused++;
            continue;
        }
        if (out)
            std::fputs(line, out);
    }
    std::fclose(in);
    if (!out || std::fclose(out) != 0)
        osownremove(name);
    return refused;
}

static bool fileline(const fetchset &fs, const char *line)
{
    return listed(fs.own, line) || walkedline(fs, line);
}

static bool dirline(const fetchset &fs, const char *line)
{
    return below(fs, line);
}

int unlisted()
{
    fetchset fs;
    readfetchset(&fs);
    std::vector<std::string> rels;
    char name[BASELEN], prefix[BASELEN + 1], line[LINEBUF];
    basefile(name, sizeof name, LST_ALLREM);
    FILE *f = osfown(name, "rb");
    int rc;
    while (f && joinpath(prefix, sizeof prefix, currebase, "") == 0 &&
           (rc = rdline(line, sizeof line, f)) != 1) {
        stripcr(line);
        const char *rem = rc == 0 ? std::strstr(line, " FROM Remote ") : nullptr;
        if (rem && walkedline(fs, line))
            rels.push_back(rem + 13 + std::strlen(prefix));
    }
    if (f)
        std::fclose(f);
    int n = 0;
    for (auto &own : fs.own) {
        char dir[LINEBUF];
        const char *rem = std::strstr(own.c_str(), " FROM Remote ");
        if (!isdirline(own.c_str()) || !rem || dirlinename(own.c_str(), dir, sizeof dir) != 0)
            continue;
        std::string head = dir[0] ? std::string(dir) + "\\" : "";
        bool found = false;
        for (auto &r : rels)
            found |= r.compare(0, head.size(), head) == 0;
        if (found)
            continue;
        char msg[LINEBUF + 40];
        std::snprintf(msg, sizeof msg, "Remote directory not listed %s", rem + 13);
        logit(1, msg);
        logit(2, msg);
        logit(3, own.c_str());
        n++;
    }
    return n;
}

int chkremlists()
{
    fetchset fs;
    readfetchset(&fs);
    return filter(LST_ALLREM, fs, fileline) + filter(LST_TREMDIRS, fs, dirline);
}
