// The receiver's half of the chunk buffers: gathering pieces, checking the chunk's
// sum and writing it to the destination file.
#include <cerrno>
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "startup/startup.h"

uint8_t xcoutbuf1[CHUNKREC];
int nbsub = 2;
uint32_t tchunkchk;
uint8_t tempoutbuf[CHUNKRAW];
int chunkover;
int chunkfull;

int gatherpiece(const uint8_t *data, int n)
{
    if (nbsub + n > CHUNKREC) {
        chunkover = 1;
        return 1;
    }
    memcpy(xcoutbuf1 + nbsub, data, n);
    nbsub += n;
    return 0;
}

int storeapkt(const Packet *pk)
{
    if (pk->datalen <= 0)
        return PIECE_EMPTY;
    return gatherpiece(pk->data, pk->datalen) == 0 ? pk->datalen : 0;
}

int writeachunk()
{
    put16(xcoutbuf1, nbsub - 2);
    int r = rcvcompressed() ? xdoputbuf() : xnodputbuf();
    chunkover = 0;
    nbsub = 2;
    return r;
}

// A short write would leave part of the chunk behind and the resent chunk after it;
// the file goes back to where the chunk began and the chunk counts as failed. With
// no file open (its start was refused) nothing is written, and the chunk fails too.
static int putchunk(const uint8_t *rec)
{
    FILE *f = curmode == MODE_SOURCE ? rcvfile : strm1;
    unsigned n = get16(rec);
    if (f == nullptr)
        return 1;
    long at = ftell(f);
    if (fwrite(rec + 2, 1, n, f) != n || fflush(f) != 0) {
        chunkfull = osnospace(errno);
        clearerr(f);
        if (at >= 0)
            fseek(f, at, SEEK_SET);
        return 1;
    }
    chunkfull = 0;
    if (dononfile == 1) {
        xfer_pr.bytesdone += n;
        xfer_pr.curdone += n;
        xfer_pr.bytesleft -= n;
        xfer_pr.curleft -= n;
    }
    return 0;
}

// Only a chunk whose sum is the announced one is written.
static int checkput(const uint8_t *rec)
{
    uint32_t sum;
    crcachunk(rec, &sum);
    return sum == tchunkchk ? putchunk(rec) : 1;
}

int xdoputbuf()
{
    if (chunkover) {
        chunkover = 0;
        return 1;
    }
    if (doanydecompress(xcoutbuf1, tempoutbuf) != 0)
        return 1;
    return checkput(tempoutbuf);
}

int xnodputbuf()
{
    if (chunkover) {
        chunkover = 0;
        return 1;
    }
    return checkput(xcoutbuf1);
}
