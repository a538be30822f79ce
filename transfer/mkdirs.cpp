// Making beforehand every directory the transfer will need: on the Target the
// directories of the Source walk (parents first, since ALLDIRS.LST is in level order),
// on the Source those of the Target walk.
#include <cstring>

#include "link/link.h"
#include "lists/lists.h"
#include "startup/startup.h"
#include "transfer/transfer.h"

enum { CMDBUF = PK_MAXDATA + 1 };

int doadir(const char *dir)
{
    char rem[CMDBUF], loc[MKDIRBUF];
    if (joinpath(rem, sizeof rem, currebase, dir) || joinpath(loc, sizeof loc, curlobase, dir))
        return 1;
    char msg[CMDBUF + 32];
    std::snprintf(msg, sizeof msg, "Making Remote Directory %s", rem);
    plotnott(msg);
    chkfathpfs(rem, 2);
    chkfathpfs(loc, 1);
    if (resendcmd(rem, LO_MKDIR) != PK_ACK) {
        std::snprintf(msg, sizeof msg, "Make remote directory %sfailed", dir);
        logit(1, msg);
        logit(2, msg);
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

int mkemdirs()
{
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
