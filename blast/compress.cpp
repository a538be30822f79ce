// The compressor device CMPRSDV$: one handle for the run, and the two conversions
// between chunk records.
#include "blast/blast.h"
#include "os2/os2.h"
#include "startup/startup.h"

int cmphand = -1;

enum {
    LEVEL_SERIAL = 19,   // a serial line is slower than the strongest level by far
    LEVEL_PARALLEL = 3,  // the parallel cable is not: the compressor must keep ahead
};

// The level from the line rate: the time saved on the line is what counts.
static void setlevel()
{
    uint8_t parm[2];
    put16(parm, txmeth == TX_PAR ? LEVEL_PARALLEL : LEVEL_SERIAL);
    size_t n = 0;
    dosdevioctl(cmphand, IOCTL_COMPRESS, CMP_SETLEVEL, parm, sizeof parm, nullptr, 0, &n);
}

int opencompress()
{
    int h;
    if (cmphand >= 0)
        return 0;
    if (dosopen("CMPRSDV$", &h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_SHARE_DENYNONE) != NO_ERROR)
        return 1;
    cmphand = h;
    setlevel();
    return 0;
}

// The marker in the output's length word shows a driver that returned success
// without writing a length; such an output is as bad as a refusal.
static int convert(int fn, const uint8_t *in, uint8_t *out, size_t outsize, unsigned maxlen)
{
    if (cmphand < 0)
        return 1;
    unsigned n = get16(in);
    put16(out, CMPMARK);
    out[2] = 0;
    size_t dlen = n;
    if (dosdevioctl(cmphand, IOCTL_COMPRESS, fn, (void *)(in + 2), n, out, outsize, &dlen) != NO_ERROR)
        return 1;
    unsigned got = get16(out);
    if (got == CMPMARK || got + 2 > outsize || got > maxlen)
        return 1;
    return 0;
}

int doanycompress(const uint8_t *in, uint8_t *out)
{
    return convert(CMP_COMPRESS, in, out, CHUNKREC, CHUNKREC - 2);
}

int doanydecompress(const uint8_t *in, uint8_t *out)
{
    // An expanded chunk is never longer than a chunk as read.
    return convert(CMP_DECOMPRESS, in, out, CHUNKRAW, CHUNKMAX);
}
