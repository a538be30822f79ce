// The Target's side of a file sent to it. The data goes to a temporary file beside
// the destination, which replaces the destination only when the Source ends the file
// normally after a chunk that was written; a broken transfer leaves the old copy.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"

char rcvdest[NAMEBUF];
char rcvtemp[NAMEBUF];
int rcvopen;
int rcvgood;

// Closes strm1; a file receive is renamed into place when it is good, else its
// temporary file is kept for the file's next transfer (rcvkeep) or goes.
void rcvfinish(int abandon)
{
    int whole = !abandon && rcvgood;
    if (rcvopen && !whole && rcvkeep())
        return;
    if (strm1)
        fclose(strm1);
    strm1 = nullptr;
    if (!rcvopen)
        return;
    rcvopen = 0;
    if (whole) {
        if (osrename(rcvtemp, rcvdest) == NO_ERROR) {
            keepunrecord(rcvtemp);
            return;
        }
        saypath("", rcvdest, ": file rename error");
    }
    keepdrop(rcvtemp);
}

int rercvfile(const char *path)
{
    return rercvfrom(path, 0);
}

int rercvfrom(const char *path, uint32_t at)
{
    filestatus fs;
    // Whatever was still open belongs to a transfer that never ended.
    rcvfinish(1);
    nbsub = 2;
    chunkover = 0;
    if (refuselive(path)) {
        resendonly("", RE_DIRREC);
        return 1;
    }
    sweepparts(path);
    int bad = strlen(path) > OSPATHMAX || tempname(path, rcvtemp, sizeof rcvtemp) != 0;
    // A read-only file or a directory can't be opened for writing under its name;
    // it is not replaced under another name either.
    if (!bad && dosquerypathinfo(path, &fs) == NO_ERROR &&
        (fs.attr & (FILE_READONLY | FILE_DIRECTORY)))
        bad = 1;
    if (!bad && at > 0)
        bad = oscut(rcvtemp, at) != NO_ERROR;
    if (!bad) {
        strm1 = osfopen(rcvtemp, at > 0 ? "r+b" : "w+b");
        bad = strm1 == nullptr || fseek(strm1, (long)at, SEEK_SET) != 0;
    }
    if (bad) {
        if (strm1)
            fclose(strm1);
        strm1 = nullptr;
        saypath("", path, ": file open error");
        resendonly("", RE_DIRREC);
        return 1;
    }
    snprintf(rcvdest, sizeof rcvdest, "%s", path);
    rcvopen = 1;
    rcvgood = 1;
    rcvkeepbegin(path);
    resendonly("", PK_ACK);
    return 0;
}

void rercvfilepkt(const Packet *pk)
{
    reempty(PK_ACK, 0);
    rcvgood = 0;
    if (pk->datalen > 0)
        gatherpiece(pk->data, pk->datalen);
}

void rercvfileendbuf(const Packet *pk)
{
    tchunkchk = pk->datalen >= 4 ? get32(pk->data) : 0;
    int r = writeachunk();
    rcvgood = r == 0;
    reempty(r == 0 ? PK_ACK : RE_BADCHUNK, 0);
    saydot();
}

// The Source sets parm 1 when it gives a file up; the copy is then not complete.
void rercvfileendfile(const Packet *pk)
{
    reempty(PK_ACK, 0);
    rcvfinish(pk->parm != 0);
    peerpause(FILEDONE_MS);
    sayline("Done");
}

void doazeroremfile(const char *path)
{
    if (!refuselive(path))
        mkzerolocfile(path);
    reempty(PK_ACK, 0);
}

