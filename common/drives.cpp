// Which drives this machine has, and whether each takes long file names; used by
// the Source's drive survey and by the Target's drive listing.
#include <cstdio>

#include "common/common.h"
#include "os2/os2.h"

int32_t lochpfs[HPFSDRIVES];
int32_t remhpfs[HPFSDRIVES];

int getalldrives(int drive)
{
    doserror(0);
    return dosqueryfsinfo(drive) == NO_ERROR ? 0 : 1;
}

int testforhpfs(int drive)
{
    char name[32];
    filestatus fs;
    int h;
    snprintf(name, sizeof name, "%c:\\xxxxxxxxxx.xxxx.xxx", 'A' + drive - 1);
    doserror(0);
    int rc = dosopen(name, &h, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
    if (rc == NO_ERROR) {
        dosclose(h);
        dosdelete(name);
        return 2;
    }
    // Someone else's file of that name already proves the long name; it stays.
    return dosquerypathinfo(name, &fs) == NO_ERROR ? 2 : 1;
}

void filldrvbuf(findbuf *entry, int drive)
{
    entry->name[0] = '[';
    entry->name[1] = (char)('A' + drive - 1);
    entry->name[2] = ':';
    entry->name[3] = ']';
    entry->name[4] = (char)testforhpfs(drive);
    entry->name[5] = 0;
    entry->namelen = 5;
    entry->wdate = (1 << 9) | (1 << 5) | 1;    // 1 January 1981
    entry->wtime = (1 << 11) | (1 << 5) | 1;   // 01:01:02
    entry->size = 0;
}
