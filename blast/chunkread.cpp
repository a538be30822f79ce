// The sender's half of the chunk buffers: reading a chunk from sendfile, summing and
// compressing it, and handing it out piece by piece.
#include <cstring>

#include "blast/blast.h"
#include "common/common.h"
#include "link/xcaps.h"
#include "startup/startup.h"

uint8_t xbuf1[CHUNKREC];
uint8_t xcbuf1[CHUNKRAW];
int buf1cnt;
int buf1idx;
int thepsize = 1024;
int chunkerr;
int fastpiece = FASTPIECE_MAX;

// Fast mode: what the chunk read last cost, for the size of the next one's pieces.
static int lastpieces;             // pieces of the chunk read last
static unsigned long rtxatfill;    // rtxcount when it was read
static int cleanchunks;            // chunks in a row without a Packet sent again
static long lastraw = 1, lastsent = 1;   // bytes of the chunk read last, as read and as sent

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
    return (curmode == MODE_SOURCE && remmachinetype == MACHINE_OLD) ? CHUNKPIECES51 : CHUNKPIECES;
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

// Fast mode: pieces that fit the line. A chunk that needed more than one Packet in
// eight sent again (pieces asked for again, answers repeated) halves the piece size,
// down to 256 bytes; four chunks in a row that needed none double it, up to 1024. At
// 0.1% of bytes lost a 1024-byte piece arrives whole only one time in three, a
// 256-byte piece three times in four; on a clean line the larger piece carries 3.5%
// more data in the same time.
static void pieceadapt()
{
    unsigned long lost = rtxcount - rtxatfill;
    if (lastpieces > 0 && lost * 8 > (unsigned long)lastpieces) {
        fastpiece = fastpiece / 2 < FASTPIECE_MIN ? FASTPIECE_MIN : fastpiece / 2;
        cleanchunks = 0;
    } else if (lastpieces > 0 && lost == 0 && ++cleanchunks >= FASTGROW_CHUNKS) {
        fastpiece = fastpiece * 2 > FASTPIECE_MAX ? FASTPIECE_MAX : fastpiece * 2;
        cleanchunks = 0;
    }
}

// Fast mode between two programs of ours (window 100): pieces of fastpiece bytes,
// uncompressed chunks of 20 of them. A compressed chunk has at most FASTMAXPIECES
// (the Target's guard against a late piece of the chunk before needs the chunk within
// half the window): as many bytes are read as the last chunk's ratio lets fit, up to
// a whole 20480 so that text compresses well; data that did not compress is read in
// chunks of 40 pieces and keeps its small pieces on a damaged line.
static int fastchunk(int comp, int *want)
{
    if (!xhas(XF_FAST) || winsize != WIN_FAST)
        return 0;
    pieceadapt();
    thepsize = fastpiece;
    long fit = (long)FASTMAXPIECES * fastpiece * lastraw / lastsent;
    *want = !comp ? fastpiece * CHUNKPIECES : fit < CHUNKMAX ? (int)fit : CHUNKMAX;
    return 1;
}

static void fastpieces(int raw, int len)
{
    lastraw = raw > 0 ? raw : 1;
    lastsent = len > 0 ? len : 1;
    int least = (len + FASTMAXPIECES - 1) / FASTMAXPIECES;
    if (thepsize < least)
        thepsize = least > FASTPIECE_MAX ? FASTPIECE_MAX : least;
    lastpieces = (len + thepsize - 1) / thepsize;
    rtxatfill = rtxcount;
}

int fillabuf()
{
    int comp = sendcompressed();
    int want = 0;
    int fast = fastchunk(comp, &want);
    if (!fast) {
        thepsize = unitsize(1024);
        want = unitsize(512) * chunkpieces();
    }
    uint8_t *dst = comp ? xcbuf1 : xbuf1;
    chunkerr = 0;
    size_t got = sendfile ? fread(dst + 2, 1, want, sendfile) : 0;
    if (got == 0) {
        if (sendfile && ferror(sendfile))
            chunkerr = 1;
        closesend();
        return CHUNK_EOF;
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
            return CHUNK_EOF;
        }
    } else {
        crcachunk(xbuf1, &tchunkchk);
    }
    if (fast)
        fastpieces((int)got, get16(xbuf1));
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
    return n == left ? CHUNK_LAST : 0;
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
    return tsendparms.docompress == 1 && (curmode != MODE_SOURCE || remcompressflag != CMPFLAG_NONE);
}

int rcvcompressed()
{
    return tsendparms.docompress == 1;
}
