// One command for one folder or file: the folder or file named on the command line
// (sent, or fetched with --from) becomes an ordinary group, a batch file's three
// header lines and one entry line, and runs as any batch job does, so an original
// Target serves it as well. A folder keeps its name: it arrives at the place named
// when that ends in its name, else inside the folder named (as cp -r puts a folder
// into one that exists); a place that ends in a backslash is always the folder to
// put it in. A file arrives under the name given, or its own inside a folder named
// with a trailing backslash (or, fetched, inside a local folder that exists).
#include <cstring>
#include <string>

#include "common/common.h"
#include "jobs/jobs.h"
#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"

// The folder part of a whole path ("C:\" for a name at the root).
static std::string parentof(const std::string &p)
{
    size_t at = p.rfind('\\');
    if (at == std::string::npos || at < 3)
        return p.substr(0, 3);
    return p.substr(0, at);
}

static std::string nameof(const std::string &p)
{
    size_t at = p.rfind('\\');
    return at == std::string::npos ? p : p.substr(at + 1);
}

static std::string joined(const std::string &dir, const std::string &name)
{
    return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

static int islocaldir(const std::string &p)
{
    filestatus fs;
    return dosquerypathinfo(p.c_str(), &fs) == NO_ERROR && (fs.attr & FILE_DIRECTORY);
}

// Where something named name arrives when the place given is to: a folder keeps its
// name; a file takes to's unless to names a folder (trailing backslash, or into).
static std::string arrival(const std::string &to, const std::string &name, int dir, int into)
{
    if (to.back() == '\\' || into)
        return joined(to, name);
    if (dir && !samename(nameof(to).c_str(), name.c_str()))
        return joined(to, name);
    return to;
}

int onegroup(FILE *f, int dir)
{
    std::string lobase, rebase, line;
    if (xonejob == ONE_SEND) {
        std::string loc = xonelocal, to = xoneremote[0] ? xoneremote : xonelocal;
        std::string rem = arrival(to, nameof(loc), dir, 0);
        lobase = parentof(loc);
        rebase = parentof(rem);
        line = std::string("Local ") + (dir ? "Dir " : "") + loc + " TO Remote " + rem;
    } else {
        std::string rem = xoneremote, to = xonelocal;
        std::string loc = arrival(to, nameof(rem), dir, !dir && islocaldir(to));
        lobase = parentof(loc);
        rebase = parentof(rem);
        line = std::string("Local ") + (dir ? "Dir " : "") + loc + " FROM Remote " + rem;
        // A fetch into a folder that is not there yet makes it, as the directories of
        // a fetched tree are made on this side.
        int err = 0;
        if (!islocaldir(lobase) && osmakedirs(lobase.c_str(), &err) != NO_ERROR)
            return 1;
    }
    if (line.size() >= LINEBUF - 1 || lobase.size() >= BASELEN || rebase.size() >= BASELEN)
        return 1;
    std::fprintf(f, "#NewGroup\n#Local_BaseDir %s\n#Remote_BaseDir %s\n%s\n", lobase.c_str(),
                 rebase.c_str(), line.c_str());
    return std::ferror(f) ? 1 : 0;
}

void getxone()
{
    jobhere();
    // Until the Target says what its path is, a fetch stands in the form of a file;
    // the transfer writes the group again once it knows (onefetchkind).
    if (openliststrm() != 0 || onegroup(liststrm, xonejob == ONE_SEND ? xonedir : 0) != 0)
        jobfail("The job's group file could not be written (a path too long, or a local "
                "folder that could not be made)");
    std::snprintf(recwpath, sizeof recwpath, "%s", locwpath);
    closeliststrm();
}
