// The Target's side of a file sent to it. The data goes to a new file of its own
// beside the destination (osfnew), which replaces the destination only when the
// Source ends the file normally after a chunk that was written; a broken transfer
// leaves the old copy.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "link/xcaps.h"
#include "os2/os2.h"
#include "startup/startup.h"
#include "target/target.h"

char rcvdest[NAMEBUF];
int rcvopen;
int rcvgood;

// Every way a receive ends unfinished comes here: the Source gave the file up or
// ended the loop, a new Source connected, the Source fell silent, the Target was
// stopped. The destination keeps its old copy; the new file is kept for the file's
// next transfer when the Source asked for that (rcvkeep), else it goes (closing it
// removes it).
void rcvdiscard()
{
    if (rcvopen && rcvkeep())
        return;
    if (strm1)
        fclose(strm1);
    strm1 = nullptr;
    rcvopen = 0;
}

// A file receive is renamed into place when it is good, else discarded.
int rcvfinish(int abandon)
{
    if (abandon || !rcvopen || !rcvgood) {
        rcvdiscard();
        return 1;
    }
    int rc = osfput(strm1);
    strm1 = nullptr;
    rcvopen = 0;
    rcvunkeep();
    if (rc == NO_ERROR)
        return 0;
    saypath("", rcvdest, ": file rename error");
    return 1;
}

// The original answer goes before the rename, so the Source can't learn that the
// rename failed (the destination turned read-only or into a directory meanwhile)
// and would date the old copy as if it were the new one.
void endrcv(int cmd, int abandon)
{
    int hidden = chknodisp(rcvdest);
    int kept;
    if (xhas(XF_OUTCOME)) {
        kept = rcvfinish(abandon);
        reempty(cmd, kept ? END_KEPTOLD : END_COMMITTED);
    } else {
        reempty(cmd, 0);
        kept = rcvfinish(abandon);
    }
    peerpause(FILEDONE_MS);
    if (!hidden)
        plotdone(!kept ? "Done" : abandon ? "Not complete (the Source gave it up); the old copy stays"
                                          : "Not put in place; the old copy stays");
}

// Opens the new file of a receive for path: 0, or 1 when it is refused (said on the
// console when it could not be opened: a read-only file or a directory can't be
// replaced). With at not 0 the receive goes on in the kept copy the Source's question
// found, whose first at bytes stay.
static int rcvcreate(const char *path, uint32_t at)
{
    // Whatever was still open belongs to a transfer that never ended.
    rcvdiscard();
    FILE *kept = rcvtakekept(path, at);
    nbsub = 2;
    chunkover = 0;
    chunkfull = 0;
    if (refuselive(path)) {
        if (kept)
            fclose(kept);
        return 1;
    }
    sweepparts(path);
    int bad = strlen(path) >= sizeof rcvdest;
    if (!bad && at > 0)
        bad = !kept || osfcut(kept, at) != NO_ERROR;
    else if (!bad)
        bad = (kept = osfnew(path)) == nullptr;
    if (bad) {
        if (kept)
            fclose(kept);
        saypath("", path, ": file open error");
        return 1;
    }
    strm1 = kept;
    snprintf(rcvdest, sizeof rcvdest, "%s", path);
    rcvopen = 1;
    rcvgood = 1;
    rcvkeepbegin(path);
    return 0;
}

int rercvfile(const char *path)
{
    return rercvfrom(path, 0);
}

int rercvfrom(const char *path, uint32_t at)
{
    int r = rcvcreate(path, at);
    resendonly("", r == 0 ? PK_ACK : RE_DIRREC);
    return r;
}

// LO_FASTFILE: create, write, check, put in place and date a small file in one go;
// the old copy stays unless all of it arrived.
void refastfile(const Packet *pk)
{
    const char *name = (const char *)pk->data + FASTFILE_HEAD;
    size_t room = pk->datalen > FASTFILE_HEAD ? (size_t)pk->datalen - FASTFILE_HEAD : 0;
    size_t len = strnlen(name, room);
    if (len == room) {
        reempty(RE_FAIL, 0);
        return;
    }
    takepath(curfilepath, CURPATH, name);
    if (curfilepath[0] == 0 || rcvcreate(curfilepath, 0) != 0) {
        reempty(RE_DIRREC, 0);
        return;
    }
    int hidden = chknodisp(curfilepath);
    if (!hidden)
        sayheld("Receiving file ", curfilepath);
    gatherpiece((const uint8_t *)name + len + 1, (int)(room - len - 1));
    tchunkchk = get32(pk->data + 16);
    int r = writeachunk();
    rcvgood = r == 0;
    int kept = rcvfinish(r != 0);
    if (r == 0)
        setxdate(curfilepath, pk->data);
    if (!hidden)
        plotdone(!kept ? "Done" : r != 0 ? "Arrived damaged; the old copy stays" : "Not put in place; the old copy stays");
    reempty(r == 0 ? PK_ACK : RE_BADCHUNK, 0);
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
    plotdot();
}

// The Source sets parm 1 when it gives a file up; the copy is then not complete.
void rercvfileendfile(const Packet *pk)
{
    endrcv(PK_ACK, pk->parm != 0);
}

void doazeroremfile(const char *path)
{
    if (!refuselive(path))
        mkzerolocfile(path);
    reempty(PK_ACK, 0);
}

