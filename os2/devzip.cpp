// CMPRSDV$, the compressor, done in the process with zstd. A chunk is at most
// 20480 bytes before compression and its record at most 35000 after; output is
// built in a scratch buffer so a refused call leaves the caller's record alone.
//
// Level 3: on one core a 20 KiB chunk of text takes about 0.1 ms to compress (to
// about 37%) and 0.04 ms to expand, far less than a cable needs to carry it or the
// pause between two chunks; level 1 saves a tenth of that time for 5% more bytes,
// level 5 doubles it for 3% fewer. A serial line is slow enough for level 19 (about
// 7 ms a chunk, 13% fewer bytes than level 3 on C headers): the program asks for it
// with CMP_SETLEVEL. Random data comes out 10 bytes longer than it
// went in (zstd stores such a block raw; 14 with the checksum), well inside the
// record.
#include "os2/bytes.h"
#include "os2/dev.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <zstd.h>

int zipopen(devent *e)
{
    std::string marker = std::string(osprefix()) + "/nocompress";
    struct stat st;
    if (syslstat(marker.c_str(), &st) == 0)
        return ERROR_FILE_NOT_FOUND;  // the driver is not installed on this machine
    e->cctx = ZSTD_createCCtx();
    e->dctx = ZSTD_createDCtx();
    e->scratch = (uint8_t *)malloc(CMP_MAXOUT);
    if (!e->cctx || !e->dctx || !e->scratch) {
        zipclose(e);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // The frame checksum makes a chunk damaged on the way fail to expand, rather
    // than expand to wrong bytes that only the chunk's byte sum might notice.
    ZSTD_CCtx *c = (ZSTD_CCtx *)e->cctx;
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, CMP_LEVEL);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    return NO_ERROR;
}

int zipclose(devent *e)
{
    ZSTD_freeCCtx((ZSTD_CCtx *)e->cctx);
    ZSTD_freeDCtx((ZSTD_DCtx *)e->dctx);
    free(e->scratch);
    e->cctx = e->dctx = nullptr;
    e->scratch = nullptr;
    return NO_ERROR;
}

// The level is the compressor's alone: any level expands with the same call.
static int zipsetlevel(devent *e, const void *parm, size_t parmlen)
{
    if (!parm || parmlen < 2)
        return ERROR_INVALID_PARAMETER;
    int level = get16((const uint8_t *)parm);
    if (level < 1 || level > CMP_MAXLEVEL)
        return ERROR_INVALID_PARAMETER;
    ZSTD_CCtx_setParameter((ZSTD_CCtx *)e->cctx, ZSTD_c_compressionLevel, level);
    return NO_ERROR;
}

int zipioctl(devent *e, int function, void *parm, size_t parmlen, void *data,
             size_t datamax, size_t *datalen)
{
    if (function == CMP_SETLEVEL)
        return zipsetlevel(e, parm, parmlen);
    if (function != CMP_COMPRESS && function != CMP_DECOMPRESS)
        return ERROR_INVALID_PARAMETER;
    if ((!parm && parmlen) || !data || datamax < 2)
        return ERROR_INVALID_PARAMETER;
    size_t room = (datamax < (size_t)CMP_MAXOUT ? datamax : (size_t)CMP_MAXOUT) - 2;
    size_t out;
    if (function == CMP_COMPRESS) {
        if (parmlen > CMP_MAXIN)
            return ERROR_INVALID_PARAMETER;
        out = ZSTD_compress2((ZSTD_CCtx *)e->cctx, e->scratch, room, parm, parmlen);
    } else {
        // Bounded by the largest chunk: a damaged or hostile stream can't make more.
        size_t cap = room < (size_t)CMP_MAXIN ? room : (size_t)CMP_MAXIN;
        out = ZSTD_decompressDCtx((ZSTD_DCtx *)e->dctx, e->scratch, cap, parm, parmlen);
    }
    if (ZSTD_isError(out) || out > room)
        return ERROR_INVALID_PARAMETER;
    uint8_t *rec = (uint8_t *)data;
    put16(rec, (int)out);
    memcpy(rec + 2, e->scratch, out);
    if (datalen)
        *datalen = out + 2;
    return NO_ERROR;
}
