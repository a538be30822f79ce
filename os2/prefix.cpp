// The machine: its prefix directory, the defaults a fresh prefix gets, the drive map
// of dosdevices/, and where the program was started from.
#include "os2/os2int.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

// Start-up settles the prefix directory, fills it with what is missing, opens a handle on each
// mapped drive's root and derives the current drive and directory from the host's working
// directory. osinit runs these steps in that order, because the drive map is read from the prefix
// and the current directory is matched against the drive map. The later queries (a port's target,
// a drive's root, a host path in OS/2 form) use the globals osinit filled and so need it to have
// run.
std::string osprefixdir;
std::string osexepath;
std::string osdrive[27];
// Starts at -1 rather than 0 because readdrives closes any handle that is not negative; a 0 here
// would close standard input on the first run.
int osdrivefd[27] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

const char *osprefix()
{
    return osprefixdir.c_str();
}

// mkdir -p; 0 or an errno value.
static int makedirs(const std::string &path)
{
    // The loop goes one past the last character so the final component is made too: "/a/b" tries
    // "/a" at i = 2 and "/a/b" at i = 4.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        struct stat st;
        if (sysstat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            continue;
        }
        // EEXIST passes because another process may create the directory between the stat and this
        // call.
        if (sysmkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// An empty variable counts as unset. The result is absolute unless the working directory can't be
// read.
static std::string prefixpath()
{
    std::string p;
    const char *e = getenv("QUILLOMAT_PREFIX");
    if (e && *e) {
        p = e;
    } else {
        const char *home = getenv("HOME");
        if (!home || !*home) {
            struct passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/";
        }
        p = std::string(home) + "/.quillomat";
    }
    if (p[0] != '/') {
        std::string cwd;
        if (sysgetcwd(&cwd) == 0)
            p = cwd + "/" + p;
    }
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Creates an entry of dosdevices/ only when it is missing: a link the user changed
// (or removed the target of) is theirs.
static void defaultlink(const std::string &dd, const char *name, const char *target)
{
    std::string link = dd + "/" + name;
    struct stat st;
    if (syslstat(link.c_str(), &st) == 0 || errno != ENOENT)
        return;
    if (syssymlink(target, link.c_str()) != 0)
        oserrlog("symlink", link.c_str(), errno);
}

int osmakeprefix(const std::string &pre)
{
    int e = makedirs(pre + "/dosdevices");
    if (e) {
        fprintf(stderr, "%s: cannot create the prefix %s: %s\n",
                program_invocation_short_name, pre.c_str(), strerror(e));
        return oserrno(e);
    }
    std::string dd = pre + "/dosdevices";
    struct stat st;
    // Looked up before drive_c is made, so a prefix whose c: already leads elsewhere gets no stray
    // drive_c.
    if (syslstat((dd + "/c:").c_str(), &st) != 0 && errno == ENOENT) {
        std::string c = pre + "/drive_c";
        if (sysmkdir(c.c_str(), 0777) != 0 && errno != EEXIST)
            oserrlog("mkdir", c.c_str(), errno);
        defaultlink(dd, "c:", "../drive_c");
    }
    static const char *const coms[][2] = {
        {"com1", "/dev/ttyS0"}, {"com2", "/dev/ttyS1"},
        {"com3", "/dev/ttyS2"}, {"com4", "/dev/ttyS3"},
    };
    // A link needs no existing target, so these are made even on a machine without the ports.
    for (auto &c : coms)
        defaultlink(dd, c[0], c[1]);
    return 0;
}

static void readdrives()
{
    std::string dd = osprefixdir + "/dosdevices/";
    for (int d = 1; d <= 26; d++) {
        osdrive[d].clear();
        if (osdrivefd[d] >= 0)
            sysclose(osdrivefd[d]);
        osdrivefd[d] = -1;
        char name[3] = {(char)('a' + d - 1), ':', 0};
        std::string real;
        if (sysrealpath((dd + name).c_str(), &real) != 0)
            continue;
        // the root is held from here on: every path of the drive is walked from this
        // handle, whatever becomes of the name real meanwhile
        osdrivefd[d] = sysopen(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The root is recorded only once its handle is open, so a non-empty osdrive[d] implies a
        // usable osdrivefd[d].
        if (osdrivefd[d] >= 0)
            osdrive[d] = real;
    }
}

// The drive holding the host directory cwd (longest root), with the rest as an
// OS/2 directory; 0 when none can name it.
static int drivefor(const std::string &cwd, std::string *rest)
{
    int best = 0;
    for (int d = 1; d <= 26; d++) {
        const std::string &r = osdrive[d];
        if (r.empty())
            continue;
        // "/" counts as length 0, so it matches every absolute path yet loses to any longer root.
        size_t n = r == "/" ? 0 : r.size();
        // The match must end at a separator: with root "/mnt/c", n is 6 and "/mnt/cd" is refused
        // because its character 6 is 'd'.
        if (cwd.compare(0, n, r, 0, n) != 0 || (cwd.size() > n && cwd[n] != '/'))
            continue;
        // Strictly longer, so of two letters on the same root the first one wins.
        if (!best || n > (osdrive[best] == "/" ? 0 : osdrive[best].size()))
            best = d;
    }
    if (!best)
        return 0;
    size_t n = osdrive[best] == "/" ? 0 : osdrive[best].size();
    std::string out;
    size_t i = n;
    while (i < cwd.size()) {
        while (i < cwd.size() && cwd[i] == '/')
            i++;
        size_t j = cwd.find('/', i);
        if (j == std::string::npos)
            j = cwd.size();
        if (j > i) {
            std::string c = cwd.substr(i, j - i);
            // One name OS/2 can't hold makes the whole directory unreachable, so no drive is
            // reported.
            if (!osvalidname(c.c_str()))
                return 0;
            if (!out.empty())
                out += '\\';
            out += c;
        }
        i = j;
    }
    // The 3 is for the drive letter, colon and backslash in front.
    if (3 + out.size() > OS_MAXPATH)
        return 0;
    *rest = out;
    return best;
}

// ERROR_PATH_NOT_FOUND means only that no drive can name the working directory; the layer is set
// up all the same, at the root of a fallback drive. A prefix error returns before the drives are
// read.
int osinit()
{
    // Under a file size limit a write past it would kill the program; ignored, the
    // write fails with EFBIG instead and the file fails as on a full disk.
    sysignoresig(SIGXFSZ);
    std::string pre = prefixpath();
    int rc = osmakeprefix(pre);
    if (rc)
        return rc;
    if (sysrealpath(pre.c_str(), &osprefixdir) != 0)
        osprefixdir = pre;
    std::string exe;
    if (sysrealpath("/proc/self/exe", &exe) == 0) {
        size_t slash = exe.rfind('/');
        // An executable directly under the root has its slash at 0, where the substring would be
        // empty.
        osexepath = slash == 0 ? "/" : exe.substr(0, slash);
    }
    readdrives();

    std::lock_guard<std::mutex> g(oscwdlock);
    for (int d = 0; d <= 26; d++)
        oscurdir[d].clear();
    std::string cwd, rest;
    int d = sysgetcwd(&cwd) == 0 ? drivefor(cwd, &rest) : 0;
    if (d) {
        oscurdrive = d;
        oscurdir[d] = rest;
        return NO_ERROR;
    }
    // 3 is C:, kept even when no drive is mapped at all; otherwise the first mapped letter
    // replaces it.
    oscurdrive = 3;
    if (osdrive[3].empty())
        for (int i = 1; i <= 26; i++)
            if (!osdrive[i].empty()) {
                oscurdrive = i;
                break;
            }
    return ERROR_PATH_NOT_FOUND;
}

int osdevmap(const char *name, char *out, size_t n)
{
    if (n > 0)
        out[0] = 0;
    std::string low;
    for (const char *c = name; *c; c++)
        low += (char)tolower((unsigned char)*c);
    // The name becomes part of a host path below, so only com1 to com4 and lpt1 to lpt3 get
    // through.
    int com = low.size() == 4 && low.compare(0, 3, "com") == 0 && low[3] >= '1' && low[3] <= '4';
    int lpt = low.size() == 4 && low.compare(0, 3, "lpt") == 0 && low[3] >= '1' && low[3] <= '3';
    if (!com && !lpt)
        return ERROR_FILE_NOT_FOUND;
    char buf[4096];
    std::string link = osprefixdir + "/dosdevices/" + low;
    // One byte is held back for the terminator added below. The link's text is read without
    // following it, so the port need not exist.
    ssize_t r = sysreadlink(link.c_str(), buf, sizeof buf - 1);
    if (r <= 0)
        return ERROR_FILE_NOT_FOUND;
    buf[r] = 0;
    snprintf(out, n, "%s", buf);
    return NO_ERROR;
}

// The pointer is into the drive table, so the caller must not free it; an unmapped drive and a
// number out of range both give "".
const char *osdriveroot(int drive)
{
    return drive >= 1 && drive <= 26 ? osdrive[drive].c_str() : "";
}

// The host path must exist, as its links are resolved before it is compared with the drive roots,
// themselves real paths. With C: on "/mnt/c", "/mnt/c/a/b" becomes "C:\a\b": 6 characters, so n
// must be at least 7.
int osfromhost(const char *host, char *out, size_t n)
{
    std::string real, rest;
    if (!host || sysrealpath(host, &real) != 0)
        return ERROR_FILE_NOT_FOUND;
    int d = drivefor(real, &rest);
    if (!d)
        return ERROR_PATH_NOT_FOUND;
    std::string os2 = std::string(1, (char)('A' + d - 1)) + ":\\" + rest;
    if (os2.size() >= n)
        return ERROR_FILENAME_EXCED_RANGE;
    memcpy(out, os2.c_str(), os2.size() + 1);
    return NO_ERROR;
}
