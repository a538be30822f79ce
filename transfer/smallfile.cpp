// Fast mode: a file that fits in one Packet with its name and date goes in one
// exchange (LO_FASTFILE) instead of five (start, piece, chunk end, end, date), so a
// tree of small files is bound by the line rather than by round trips.
#include <cstring>

#include "blast/blast.h"
#include "link/xcaps.h"
#include "transfer/transfer.h"

enum { FASTFILE_SLACK = 32 };   // bytes compression may add to an incompressible file

int fastfilefits(uint32_t size, const char *rem)
{
    return xhas(XF_FAST) && size > 0 &&
           FASTFILE_HEAD + strlen(rem) + 1 + size + FASTFILE_SLACK <= PK_MAXDATA;
}

int losendsmall(const char *loc, const char *rem)
{
    filestatus fs;
    int n = fillabuf() == 0 ? get16(xbuf1) : -1;
    size_t rl = strlen(rem);
    if (n < 0 || FASTFILE_HEAD + rl + 1 + (size_t)n > PK_MAXDATA ||
        dosquerypathinfo(loc, &fs) != NO_ERROR) {
        closesend();
        return 2;
    }
    uint8_t b[PK_MAXDATA];
    put32(b, fs.attr);
    putfsdate(b + 4, &fs);
    put32(b + 16, tchunkchk);
    memcpy(b + FASTFILE_HEAD, rem, rl + 1);
    memcpy(b + FASTFILE_HEAD + rl + 1, xbuf1 + 2, (size_t)n);
    closesend();
    Packet pk;
    for (int tries = 0; tries < BADCHUNKMAX; tries++) {
        int rc = loxchg(&pk, LO_FASTFILE, 1, b, (int)(FASTFILE_HEAD + rl + 1 + n));
        if (rc == PK_ACK)
            return 0;
        if (rc != RE_BADCHUNK)
            return rc == RE_DIRREC ? 1 : 2;
    }
    return 2;
}
