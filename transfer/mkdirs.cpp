// Making beforehand every directory the transfer will need: on the Target the
// directories of the Source walk (parents first, since ALLDIRS.LST is in level order),
// on the Source those of the Target walk.
#include <cstring>

#include "link/link.h"
#include "link/xcaps.h"
#include "lists/lists.h"
#include "os2/bytes.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

enum {
    CMDBUF = PK_MAXDATA + 1,
    ROOTLEN = 3,   // "X:\"
};

int doadir(const char *dir)
{
    char rem[CMDBUF], loc[MKDIRBUF];
    if (joinpath(rem, sizeof rem, currebase, dir) || joinpath(loc, sizeof loc, curlobase, dir))
        return 1;
    char msg[CMDBUF + 64];
    std::snprintf(msg, sizeof msg, "Making Remote Directory %s", rem);
    logit(0, msg);
    chkfathpfs(rem, 2);
    chkfathpfs(loc, 1);
    if (resendcmd(rem, LO_MKDIR) != PK_ACK) {
        std::snprintf(msg, sizeof msg, "Make remote directory %s failed: the Target did not take it", rem);
        logerr(msg);
        return 1;
    }
    // The attributes go to the name as the Target knows it, never shortened.
    joinpath(rem, sizeof rem, currebase, dir);
    tstripsendeas(loc, rem);
    return 0;
}

// Each directory line of the named list, line end stripped, handed to fn.
static void eachdir(const char *list, int n, int (*fn)(const char *dir))
{
    char name[BASELEN];
    basefile(name, sizeof name, list);
    FILE *f = osfown(name, "rb");
    if (!f)
        return;
    char line[MKDIRBUF];
    int rc;
    while ((rc = rdline(line, n, f)) != 1) {
        if (rc == 2)
            continue;
        stripcr(line);
        fn(line);
    }
    std::fclose(f);
}

// 1 when the named list holds a line.
static int anyline(const char *list)
{
    char name[BASELEN];
    basefile(name, sizeof name, list);
    FILE *f = osfown(name, "rb");
    if (!f)
        return 0;
    int c = std::fgetc(f);
    std::fclose(f);
    return c != EOF;
}

// A Target of ours makes a directory with the ones above it; the original program
// makes only the last level, and says "already exists" for one whose parent is
// missing. So with any other Target, each level of the Target's base directory that
// is not a directory there (LO_GETATTR, attribute word 0 when missing) is made first,
// from the root down, one LO_MKDIR each.
static void mkbaselevels()
{
    char level[BASELEN];
    size_t len = std::strlen(currebase);
    // after "X:\" (a drive's root has no entry to look up), at each end of a name
    for (size_t i = ROOTLEN + 1; i <= len; i++) {
        bool end = currebase[i] == 0 || currebase[i] == '\\' || currebase[i] == '/';
        if (!end || currebase[i - 1] == '\\' || currebase[i - 1] == '/')
            continue;
        std::snprintf(level, sizeof level, "%.*s", (int)i, currebase);
        chkfathpfs(level, 2);   // as doadir names the levels below
        Packet pk;
        if (loxchgpath(&pk, LO_GETATTR, 0, level) == PK_ACK && pk.datalen >= 4 &&
            (get32(pk.data) & FILE_DIRECTORY))
            continue;
        char msg[BASELEN + 32];
        std::snprintf(msg, sizeof msg, "Making Remote Directory %s", level);
        plotnott(msg);
        char cmd[CMDBUF];
        std::snprintf(cmd, sizeof cmd, "%s", level);
        if (resendcmd(cmd, LO_MKDIR) != PK_ACK) {
            std::snprintf(msg, sizeof msg, "Make remote directory %s failed", level);
            logit(1, msg);
            logit(2, msg);
            return;
        }
    }
}

int mkemdirs()
{
    if (!xpeer && anyline(LST_ALLDIRS))
        mkbaselevels();
    eachdir(LST_ALLDIRS, MKDIRBUF, doadir);
    return 0;
}

static int mklocdir(const char *dir)
{
    char path[MKDIRBUF];
    if (joinpath(path, sizeof path, curlobase, dir))
        return 1;
    chkfathpfs(path, 1);
    domkdir(path);
    return 0;
}

int mkemlocdirs()
{
    eachdir(LST_TREMDIRS, LINEBUF, mklocdir);
    return 0;
}
