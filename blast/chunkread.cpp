// The sender's half of the chunk buffers: reading a chunk from sendfile, summing and
// compressing it, and handing it out piece by piece.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "startup/startup.h"

uint8_t xbuf1[CHUNKREC];
uint8_t xcbuf1[CHUNKRAW];
int buf1cnt;
int buf1idx;
int thepsize = 1024;
int chunkerr;

// Pieces of a chunk are pktsize 128-byte units; an out-of-range pktsize gives
// chunks of 512-byte units but pieces of 1024 bytes. The count is checked before it
// is multiplied: it comes from the peer, and a product past 2^31 would wrap.
static int unitsize(int fallback)
{
    int32_t k = tsendparms.pktsize;
    return (k >= 1 && k <= 8) ? (int)k * 128 : fallback;
}

static int chunkpieces()
{
    return (curmode == 1 && remmachinetype == 51) ? CHUNKPIECES51 : CHUNKPIECES;
}

void closesend()
{
    if (sendfile)
        fclose(sendfile);
    sendfile = nullptr;
    buf1cnt = 0;
    buf1idx = 0;
}

static void countchunk(int n)
{
    if (dononfile != 1)
        return;
    xfer_pr.bytesdone += n;
    xfer_pr.curdone += n;
    xfer_pr.bytesleft -= n;
    xfer_pr.curleft -= n;
}

int fillabuf()
{
    thepsize = unitsize(1024);
    int want = unitsize(512) * chunkpieces();
    int comp = sendcompressed();
    uint8_t *dst = comp ? xcbuf1 : xbuf1;
    chunkerr = 0;
    size_t got = sendfile ? fread(dst + 2, 1, want, sendfile) : 0;
    if (got == 0) {
        if (sendfile && ferror(sendfile))
            chunkerr = 1;
        closesend();
        return 6;
    }
    countchunk((int)got);
    put16(xcbuf1, (int)got);
    put16(xbuf1, (int)got);
    if (comp) {
        crcachunk(xcbuf1, &tchunkchk);
        if (doanycompress(xcbuf1, xbuf1) != 0) {
            // Sending the chunk raw would not be understood by a receiver that
            // expands every chunk; the file ends here and is not complete.
            chunkerr = 1;
            closesend();
            return 6;
        }
    } else {
        crcachunk(xbuf1, &tchunkchk);
    }
    buf1cnt = get16(xbuf1) + 2;
    buf1idx = 2;
    return 0;
}

void refillabuf()
{
    if (sendfile == nullptr && buf1cnt == 0)
        return;
    buf1cnt = get16(xbuf1) + 2;
    buf1idx = 2;
}

int getabuf(Packet *pk)
{
    int left = buf1cnt - buf1idx;
    if (thepsize <= 0 || thepsize > PK_MAXDATA)
        thepsize = 1024;
    if (left <= 0) {
        pk->datalen = 0;
        pk->data[0] = 0;
        return 0;
    }
    int n = left > thepsize ? thepsize : left;
    memcpy(pk->data, xbuf1 + buf1idx, n);
    pk->datalen = (int16_t)n;
    buf1idx += n;
    return n == left ? 5 : 0;
}

void crcachunk(const uint8_t *rec, uint32_t *sum)
{
    unsigned n = get16(rec);
    uint32_t s = 0;
    for (unsigned i = 0; i < n; i++)
        s += rec[2 + i];
    *sum = s & 0xFFFF;
}

int sendcompressed()
{
    // A Target without the compressor said so at connection (20); it can't expand.
    return tsendparms.docompress == 1 && (curmode != 1 || remcompressflag != 20);
}

int rcvcompressed()
{
    return tsendparms.docompress == 1;
}
