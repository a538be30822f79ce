// A batch file is checked whole before the connection: the transfer engine reads it
// without complaint, so a file without its header does nothing and ends as a success,
// and a misspelt entry sends a path nobody meant.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "jobs/jobs.h"
#include "startup/startup.h"

enum {
    LINEMAX = 599,    // the longest line the list readers take
    SHOWMAX = 20,     // faults shown; a binary file would have thousands
};

static const char *const headers[3] = {"#NewGroup", "#Local_BaseDir ", "#Remote_BaseDir "};

// A path of an entry: a drive letter, a colon, and more (paths may hold blanks).
static int fullpath(const std::string &p)
{
    return p.size() >= 3 && isalpha((unsigned char)p[0]) && p[1] == ':';
}

// NULL when line is an entry of the grammar, else what is wrong with it.
static const char *entryfault(const std::string &line)
{
    static const char grammar[] =
        "neither a header, a comment nor an entry (Local [Dir ]X:\\PATH TO|FROM Remote X:\\PATH)";
    if (line.compare(0, 6, "Local ") != 0)
        return grammar;
    size_t at = 6;
    if (line.compare(at, 4, "Dir ") == 0)
        at += 4;
    else if (line.compare(at, 6, "Drive ") == 0)
        at += 6;
    size_t to = line.find(" TO Remote ", at), from = line.find(" FROM Remote ", at);
    size_t dir = to < from ? to : from;
    if (dir == std::string::npos)
        return grammar;
    std::string loc = line.substr(at, dir - at);
    std::string rem = line.substr(dir + (dir == to ? 11 : 13));
    if (!fullpath(loc) || !fullpath(rem))
        return "an entry's paths begin with a drive letter (Local X:\\PATH TO|FROM Remote X:\\PATH)";
    return nullptr;
}

static const char *const wanted[3] = {
    "expected #NewGroup", "expected #Local_BaseDir X:\\DIR", "expected #Remote_BaseDir X:\\DIR",
};

static const char *linefault(const std::string &line, int n)
{
    if (line.size() > LINEMAX)
        return "longer than 599 characters";
    for (unsigned char c : line)
        if (c < 0x20 && c != '\t')
            return "holds bytes that are not text";
    if (n <= 3) {
        const char *h = headers[n - 1];
        size_t len = strlen(h);
        if (n == 1 ? line != h : line.compare(0, len, h) != 0)
            return wanted[n - 1];
        if (n > 1 && line.size() == len)
            return "the base directory is missing";
        return nullptr;
    }
    if (line.empty() || line[0] == '#')
        return nullptr;
    return entryfault(line);
}

int checkbatch(FILE *f, const char *name)
{
    int faults = 0, n = 0;
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n')
            line += (char)c;
        more = c != EOF;
        if (!more && line.empty())
            break;   // the end of the last line
        n++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const char *why = linefault(line, n);
        if (!why)
            continue;
        if (++faults <= SHOWMAX)
            plotf("%s line %d: %s\n", name, n, why);
    }
    for (n++; n <= 3; n++)   // the file ended inside its header
        if (++faults <= SHOWMAX)
            plotf("%s line %d: %s\n", name, n, wanted[n - 1]);
    if (faults > SHOWMAX)
        plotf("%s: %d faults more\n", name, faults - SHOWMAX);
    rewind(f);
    return faults;
}
